// The two bulletins as complete runs leave them, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/system_calls.h"
#include "support/faulty_system_calls.h"
#include "support/forwarding_system_calls.h"
#include "support/run_harness.h"
#include "support/sauce_bytes.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

const std::string blanks(std::size_t count) { return std::string(count, ' '); }

const std::string plainHeader =
    blanks(32) + "Harbour Light BBS\r\n" + blanks(27) + "Marplex Quiz  Hall of Fame\r\n" + " \r\n";
const std::string plainMarch = blanks(24) + "03/93  ANNA MARIA DE LA.CRUZ  875\r\n";
const std::string plainApril = blanks(30) + "04/93  BOB BROWN  700\r\n";

const std::string ansiHeader =
    "\x1b[2J\r\n"
    "\x1b[1;34m" +
    blanks(32) + "Harbour Light BBS\r\n" + "\x1b[1;31m" + blanks(27) +
    "Marplex Quiz  Hall of Fame\r\n" + " \r\n";
const std::string ansiMarch =
    blanks(25) + "\x1b[1;33m03/93  \x1b[1;36mANNA MARIA DE LA.CRUZ  \x1b[1;37m875\r\n";
const std::string ansiApril =
    blanks(31) + "\x1b[1;33m04/93  \x1b[1;36mBOB BROWN  \x1b[1;37m700\r\n";

// The lines of `text` that hold `words`, each with its line end.
std::string linesWith(const std::string& text, const std::string& words) {
  std::string lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find(words) != std::string::npos) lines += line;
    start = end;
  }
  return lines;
}

class BulletinsTest : public ::testing::Test {
 protected:
  void SetUp() override { door.writeExampleDoor(); }
  testing::RunResult runMarch() { return door.run("MARPLEX DOOR.CFG", "04-01-1993"); }
  std::string plain() { return readFile(door.file("TALMOR.ASC")); }
  std::string ansi() { return readFile(door.file("TALMOR.ANS")); }
  RunHarness door;
};

TEST_F(BulletinsTest, ANewBoardGetsBothHeadersAndTheEntries) {
  const auto result = runMarch();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(plain(), plainHeader + plainMarch);
  EXPECT_EQ(ansi(), ansiHeader + ansiMarch);
  EXPECT_EQ(ansi().size(), 6u + 58 + 62 + 3 + 81);

  writeFile(door.file("MARPLEX.SCO"), "Bob Brown,700\r\n");
  EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "05-01-1993").status, 0);
  EXPECT_EQ(plain(), plainHeader + plainMarch + plainApril);
  EXPECT_EQ(ansi(), ansiHeader + ansiMarch + ansiApril);
}

TEST_F(BulletinsTest, TheHeadersFollowThePlainBulletinAlone) {
  const struct {
    const char* what;
    std::optional<std::string> plainBefore, ansiBefore;
    std::string plainAfter, ansiAfter;
  } cases[] = {
      {"plain missing, ANSI present", std::nullopt, "OLD\r\n", plainHeader + plainMarch,
       "OLD\r\n" + ansiHeader + ansiMarch},
      {"plain present, ANSI missing", "OLD\r\n", std::nullopt, "OLD\r\n" + plainMarch, ansiMarch},
      {"both present", "OLD\r\n", "OLD\x1a", "OLD\r\n" + plainMarch, "OLD\r\n" + ansiMarch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    if (c.plainBefore) writeFile(fresh.file("TALMOR.ASC"), *c.plainBefore);
    if (c.ansiBefore) writeFile(fresh.file("TALMOR.ANS"), *c.ansiBefore);
    EXPECT_EQ(fresh.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), c.plainAfter);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), c.ansiAfter);
  }
}

TEST_F(BulletinsTest, ExistingBulletinsAreFoundWithoutRegardToCase) {
  writeFile(door.file("talmor.asc"), "OLD\r\n");
  writeFile(door.file("Talmor.Ans"), "OLD\r\n");
  EXPECT_EQ(runMarch().status, 0);
  EXPECT_EQ(readFile(door.file("talmor.asc")), "OLD\r\n" + plainMarch);
  EXPECT_EQ(readFile(door.file("Talmor.Ans")), "OLD\r\n" + ansiMarch);
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "Talmor.Ans", "talmor.asc"}));
}

TEST_F(BulletinsTest, EntryLinesAreCentredEachByItsOwnRule) {
  const struct {
    std::string scoreLine;
    std::string plainEntry, ansiEntry;
  } cases[] = {
      // E of 81 characters: no blanks in the plain bulletin; W = 77 gives 1 in the ANSI one.
      {std::string(60, 'N') + "," + std::string(12, '9'),
       "03/93  " + std::string(60, 'N') + "  " + std::string(12, '9'),
       blanks(1) + "\x1b[1;33m03/93  \x1b[1;36m" + std::string(60, 'N') + "  \x1b[1;37m" +
           std::string(12, '9')},
      // Wider than the screen: no blanks in either, and nothing cut.
      {std::string(100, 'N') + ",1", "03/93  " + std::string(100, 'N') + "  1",
       "\x1b[1;33m03/93  \x1b[1;36m" + std::string(100, 'N') + "  \x1b[1;37m1"},
      // W = 30: 25 blanks; E = 34: 23 blanks.
      {"ABCDEFGHIJKLMNOPQRST,12345", blanks(23) + "03/93  ABCDEFGHIJKLMNOPQRST  12345",
       blanks(25) + "\x1b[1;33m03/93  \x1b[1;36mABCDEFGHIJKLMNOPQRST  \x1b[1;37m12345"},
      {"JOHN A VAN DER BERG JR,5", blanks(24) + "03/93  JOHN A VAN DER.BERG.JR  5",
       blanks(26) + "\x1b[1;33m03/93  \x1b[1;36mJOHN A VAN DER.BERG.JR  \x1b[1;37m5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scoreLine);
    RunHarness fresh;
    fresh.writeExampleDoor();
    writeFile(fresh.file("TALMOR.ASC"), "");
    writeFile(fresh.file("MARPLEX.SCO"), c.scoreLine + "\r\n");
    EXPECT_EQ(fresh.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), c.plainEntry + "\r\n");
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), c.ansiEntry + "\r\n");
  }
}

// What a caller typed goes into every reader's terminal, so a control byte or DEL of the name
// or the score is printed as a full stop; bytes above 127 and other printable bytes stay as
// typed, but a board package's @, | and % codes do not (see the board codes' test below).
TEST_F(BulletinsTest, ControlBytesOfTheChampionArePrintedAsFullStops) {
  const struct {
    const char* what;
    std::string scoreFile;
    std::string plainEntry, ansiEntry;
  } cases[] = {
      {"screen clear, window title, bell and ^A", "A\x1b[2J\x1b]0;pwned\x07\x01Kx,875\r\n",
       blanks(25) + "03/93  A.[2J.]0;PWNED..KX  875",
       blanks(27) + "\x1b[1;33m03/93  \x1b[1;36mA.[2J.]0;PWNED..KX  \x1b[1;37m875"},
      {"tab and DEL in the name, an escape sequence in the score", "Tab\tName\x7f,8\x1b[5m75\r\n",
       blanks(28) + "03/93  TAB.NAME.  8.[5M75",
       blanks(29) + "\x1b[1;33m03/93  \x1b[1;36mTAB.NAME.  \x1b[1;37m8.[5M75"},
      {"bytes above 127 stay, a NUL is dropped on reading",
       std::string("J\0\x8e\xb0rg \xdb,9\0\xff\r\n", 14),
       blanks(31) + "03/93  J\x8e\xb0RG \xdb  9\xff",
       blanks(33) + "\x1b[1;33m03/93  \x1b[1;36mJ\x8e\xb0RG \xdb  \x1b[1;37m9\xff"},
      {"board package codes go with them", "Mo@X1F|04\x01,1|00\r\n",
       blanks(28) + "03/93  MO.X1F.04.  1.00",
       blanks(30) + "\x1b[1;33m03/93  \x1b[1;36mMO.X1F.04.  \x1b[1;37m1.00"},
      {"a ^A between blanks, which still count from the first", "A b\x01x d e f,\x1b\r\n",
       blanks(30) + "03/93  A B.X D E.F  .",
       blanks(31) + "\x1b[1;33m03/93  \x1b[1;36mA B.X D E.F  \x1b[1;37m."},
      {"every control byte a line can hold (all but LF, CR and ^Z)",
       "Z\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
       "\x18\x19\x1b\x1c\x1d\x1e\x1f,\x7f\r\n",
       blanks(20) + "03/93  Z" + std::string(28, '.') + "  .",
       blanks(22) + "\x1b[1;33m03/93  \x1b[1;36mZ" + std::string(28, '.') + "  \x1b[1;37m."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    writeFile(fresh.file("TALMOR.ASC"), "");
    writeFile(fresh.file("MARPLEX.SCO"), c.scoreFile);
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), c.plainEntry + "\r\n");
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), c.ansiEntry + "\r\n");
  }
}

// Board packages expand codes in the display files they show: Synchronet's @-codes (@HANGUP@
// disconnects every caller who opens the bulletin, @EXEC:...@ runs a program), PCBoard's and
// Wildcat's @X## and @##@ colours, the pipe codes of Renegade, Mystic, ENiGMA, WWIV and
// ViSiON/3, the %-codes of ENiGMA and Renegade (%UN shows each caller's own name, %CL clears
// the screen, %DF...% shows a file). By default each "@", "|" and "%" of the name and the
// score is printed as a full stop, which keeps every length and so every indent;
// --keep-board-codes prints them as typed.
TEST_F(BulletinsTest, BoardCodesOfTheChampionArePrintedAsFullStopsUnlessKept) {
  const struct {
    const char* what;
    std::string scoreLine;
    std::size_t plainIndent, ansiIndent;
    std::string name, score;  // as typed, upper-cased
    std::string harmlessName, harmlessScore;
  } cases[] = {
      {"Synchronet hang-up", "Al@HANGUP@,875", 29, 31, "AL@HANGUP@", "875", "AL.HANGUP.", "875"},
      {"Synchronet program start", "X@exec:rmall@,1", 28, 30, "X@EXEC:RMALL@", "1", "X.EXEC:RMALL.",
       "1"},
      {"Synchronet menu and display file", "Mo@MENU:MAIN@ @TYPE:X@,2", 24, 26,
       "MO@MENU:MAIN@ @TYPE:X@", "2", "MO.MENU:MAIN. .TYPE:X.", "2"},
      {"PCBoard colours", "Mo@X1F,@X0C900", 29, 31, "MO@X1F", "@X0C900", "MO.X1F", ".X0C900"},
      {"Wildcat colours", "Wc@0F@ Kid,@07@12", 28, 29, "WC@0F@ KID", "@07@12", "WC.0F. KID",
       ".07.12"},
      {"pipe codes of Renegade, Mystic, WWIV", "Rx|04|UH,|1512", 29, 31, "RX|04|UH", "|1512",
       "RX.04.UH", ".1512"},
      {"ENiGMA user name and board name", "Bob %un,%BN9", 30, 32, "BOB %UN", "%BN9", "BOB .UN",
       ".BN9"},
      {"Renegade screen clear and display file", "Cl%CL%DFbomb.ans%,1", 26, 28, "CL%CL%DFBOMB.ANS%",
       "1", "CL.CL.DFBOMB.ANS.", "1"},
      {"a lone percent sign", "Top 100%,%", 31, 33, "TOP 100%", "%", "TOP 100.", "."},
      {"every code character at once", "M|0%un@X1F,|1%", 29, 31, "M|0%UN@X1F", "|1%", "M.0.UN.X1F",
       ".1."},
      {"codes with blanks after the third", "A B C D@E F|G%H,9", 28, 29, "A B C D@E.F|G%H", "9",
       "A B C D.E.F.G.H", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(keep ? "--keep-board-codes" : "by default");
      RunHarness fresh;
      fresh.writeExampleDoor();
      writeFile(fresh.file("MARPLEX.SCO"), c.scoreLine + ",4\r\n");
      std::vector<std::string> arguments{"MARPLEX", "DOOR.CFG"};
      if (keep) arguments.insert(arguments.begin(), "--keep-board-codes");
      const auto result = fresh.runCommand(arguments, "04-01-1993");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, testing::completeRunConsole());
      EXPECT_EQ(result.reasons, "");
      const std::string& name = keep ? c.name : c.harmlessName;
      const std::string& score = keep ? c.score : c.harmlessScore;
      EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")),
                plainHeader + blanks(c.plainIndent) + "03/93  " + name + "  " + score + "\r\n");
      EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), ansiHeader + blanks(c.ansiIndent) +
                                                        "\x1b[1;33m03/93  \x1b[1;36m" + name +
                                                        "  \x1b[1;37m" + score + "\r\n");
    }
  }
}

// A second run on the same day finds the month already entered, each code character of the
// champion kept or made a full stop, and enters it again in neither bulletin: after the option
// was switched, and after an earlier release that made only "@" and "|" full stops and kept
// "%" as typed.
TEST_F(BulletinsTest, SwitchingTheBoardCodesOptionDoesNotEnterAMonthTwice) {
  const auto plainEntry = [](const std::string& name, const std::string& score) {
    return plainHeader + blanks(26) + "03/93  " + name + "  " + score + "\r\n";
  };
  const auto ansiEntry = [](const std::string& name, const std::string& score) {
    return ansiHeader + blanks(27) + "\x1b[1;33m03/93  \x1b[1;36m" + name + "  \x1b[1;37m" + score +
           "\r\n";
  };
  const std::string keptName = "AL@HANGUP@ %UN|04", keptScore = "%BN";
  const std::string harmlessName = "AL.HANGUP. .UN.04", harmlessScore = ".BN";
  const std::string earlierName = "AL.HANGUP. %UN.04", earlierScore = "%BN";
  const std::string leftAsTheyAre =
      "talmor: TALMOR.ASC already ends with the entry for 03/93: left as it is\n"
      "talmor: TALMOR.ANS already ends with the entry for 03/93: left as it is\n";
  enum class First { Kept, MadeHarmless, EarlierRelease };
  const struct {
    const char* what;
    First first;
    bool keepAfter;
    std::string name, score;  // as both bulletins hold them at the end
  } cases[] = {
      {"kept, then made harmless", First::Kept, false, keptName, keptScore},
      {"made harmless, then kept", First::MadeHarmless, true, harmlessName, harmlessScore},
      {"an earlier release, then made harmless", First::EarlierRelease, false, earlierName,
       earlierScore},
      {"an earlier release, then kept", First::EarlierRelease, true, earlierName, earlierScore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    const auto runWith = [&](bool keep) {
      writeFile(fresh.file("MARPLEX.SCO"), "Al@HANGUP@ %un|04,%BN\r\n");
      std::vector<std::string> arguments{"MARPLEX", "DOOR.CFG"};
      if (keep) arguments.insert(arguments.begin(), "--keep-board-codes");
      return fresh.runCommand(arguments, "04-01-1993");
    };
    if (c.first == First::EarlierRelease) {
      writeFile(fresh.file("TALMOR.ASC"), plainEntry(earlierName, earlierScore));
      writeFile(fresh.file("TALMOR.ANS"), ansiEntry(earlierName, earlierScore));
    } else {
      const auto first = runWith(c.first == First::Kept);
      EXPECT_EQ(first.status, 0);
      EXPECT_EQ(first.reasons, "");
    }
    const auto again = runWith(c.keepAfter);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.console, testing::completeRunConsole());
    EXPECT_EQ(again.reasons, leftAsTheyAre);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), plainEntry(c.name, c.score));
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), ansiEntry(c.name, c.score));
  }
}

// The board's name comes from the operator's own file and is written as it stands.
TEST_F(BulletinsTest, TheBoardNameKeepsItsControlBytes) {
  const std::string board = "\x1b[5mHarbour\x07 Light";  // 18 bytes
  writeFile(door.file("DOOR.CFG"), "1\r\n" + board + "\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(runMarch().status, 0);
  const std::string title = blanks(27) + "Marplex Quiz  Hall of Fame\r\n";
  EXPECT_EQ(plain(), blanks(31) + board + "\r\n" + title + " \r\n" + plainMarch);
  EXPECT_EQ(ansi(), "\x1b[2J\r\n\x1b[1;34m" + blanks(31) + board + "\r\n\x1b[1;31m" + title +
                        " \r\n" + ansiMarch);
}

// A line is written whole, however long: a header line or an entry line longer than the
// longest text fails nothing, in either bulletin.
TEST_F(BulletinsTest, ALongBoardNameIsWrittenWholeInBothHeaders) {
  const struct {
    std::size_t boardLength;
    std::size_t ansiBoardLine;  // bytes before CR LF
  } cases[] = {{90, 97}, {32760, 32767}, {32761, 32768}, {32766, 32773}};
  const std::string title = blanks(27) + "Marplex Quiz  Hall of Fame\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boardLength);
    RunHarness fresh;
    fresh.writeExampleDoor();
    const std::string board(c.boardLength, 'B');
    writeFile(fresh.file("DOOR.CFG"), "1\r\n" + board + "\r\n3\r\n4\r\n5\r\n");
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), board + "\r\n" + title + " \r\n" + plainMarch);
    const std::string ansiBoardLine = "\x1b[1;34m" + board;
    EXPECT_EQ(ansiBoardLine.size(), c.ansiBoardLine);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")),
              "\x1b[2J\r\n" + ansiBoardLine + "\r\n\x1b[1;31m" + title + " \r\n" + ansiMarch);
  }
}

TEST_F(BulletinsTest, ALongChampionIsWrittenWholeInBothBulletins) {
  const struct {
    std::size_t nameLength;           // the score is "9"
    std::size_t plainLine, ansiLine;  // bytes before CR LF
  } cases[] = {
      {32736, 32746, 32767},  // the ANSI line at the longest text
      {32737, 32747, 32768},  // and one byte beyond it
      {32757, 32767, 32788},  // the plain line at the longest text
      {32758, 32768, 32789},  // and one byte beyond it
      {32764, 32774, 32795},  // the longest score line that can be read, 32,766 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nameLength);
    RunHarness fresh;
    fresh.writeExampleDoor();
    writeFile(fresh.file("TALMOR.ASC"), "");
    const std::string name(c.nameLength, 'N');
    writeFile(fresh.file("MARPLEX.SCO"), name + ",9\r\n");
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    const std::string plainLine = "03/93  " + name + "  9";
    const std::string ansiLine = "\x1b[1;33m03/93  \x1b[1;36m" + name + "  \x1b[1;37m9";
    EXPECT_EQ(plainLine.size(), c.plainLine);
    EXPECT_EQ(ansiLine.size(), c.ansiLine);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), plainLine + "\r\n");
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), ansiLine + "\r\n");
  }
}

TEST_F(BulletinsTest, AYearBelowTenKeepsItsBlank) {
  EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-2005").status, 0);
  EXPECT_EQ(plain(), plainHeader + blanks(24) + "03/ 5  ANNA MARIA DE LA.CRUZ  875\r\n");
}

TEST_F(BulletinsTest, TheZendalTitleLineHas28Blanks) {
  writeFile(door.file("ZENDAL.SCO"), "Zed,1\r\n");
  EXPECT_EQ(door.run("zendal door.cfg", "04-01-1993").status, 0);
  EXPECT_EQ(plain(), blanks(32) + "Harbour Light BBS\r\n" + blanks(28) +
                         "Zendal Quiz  Hall of Fame\r\n \r\n" + blanks(34) + "03/93  ZED  1\r\n");
}

TEST_F(BulletinsTest, AnAnsiBulletinWithASauceRecordGrowsInFrontOfIt) {
  // As an ANSI editor saves a redrawn header: the text, a byte 26, one comment line and the
  // record, whose FileSize (offset 90) counts the text.
  const std::string text = "\x1b[2J\r\n\x1b[1;34m Drawn header\r\n";  // 28 bytes
  // Its count of lines (TInfo2), 25 before, grows with each entry line.
  const auto record = [](std::uint32_t size, std::uint16_t lines = 25) {
    return testing::sauceRecord(size, 1, lines);
  };
  const std::string comment = testing::sauceComments({"by the sysop"});
  writeFile(door.file("TALMOR.ASC"), "");
  writeFile(door.file("TALMOR.ANS"), text + "\x1a" + comment + record(28));
  ASSERT_EQ(runMarch().status, 0);
  EXPECT_EQ(ansi(), text + ansiMarch + "\x1a" + comment + record(28 + 81, 26));

  writeFile(door.file("MARPLEX.SCO"), "Bob Brown,700\r\n");
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "05-01-1993").status, 0);
  EXPECT_EQ(ansi(), text + ansiMarch + ansiApril + "\x1a" + comment +
                        record(static_cast<std::uint32_t>(28 + 81 + ansiApril.size()), 27));
  EXPECT_EQ(plain(), plainMarch + plainApril);
}

// A drawing saved without a line end after its last line: the run ends that line, and the
// mend is no line of its own in the record's count.
TEST_F(BulletinsTest, AnAnsiBulletinWhoseLastLineHasNoLineEndIsMended) {
  const std::string text = "\x1b[2J\r\n\x1b[1;34m Drawn header";  // 26 bytes
  writeFile(door.file("TALMOR.ASC"), "");
  const std::string comment = testing::sauceComments({"by the sysop"});
  writeFile(door.file("TALMOR.ANS"), text + "\x1a" + comment + testing::sauceRecord(26, 1, 25));
  ASSERT_EQ(runMarch().status, 0);
  EXPECT_EQ(ansi(), text + "\r\n" + ansiMarch + "\x1a" + comment +
                        testing::sauceRecord(26 + 2 + 81, 1, 25 + 1));
}

// A run again on the same day finds the month's entry line as the last line of a bulletin and
// leaves that bulletin as it is; a bulletin without it still gets it.
TEST_F(BulletinsTest, AMonthIsEnteredOnce) {
  const std::string sauce =
      "\x1a"
      "COMNT" +
      blanks(64) + "SAUCE00" + blanks(83) + std::string("\x10\0\0\0", 4) + std::string(10, '\0') +
      '\x01' + std::string(23, '\0');
  const std::string leftPlain =
      "talmor: TALMOR.ASC already ends with the entry for 03/93: left as it is\n";
  const std::string leftAnsi =
      "talmor: TALMOR.ANS already ends with the entry for 03/93: left as it is\n";
  // A line of the form the program writes, with another line end in place of its CR LF.
  const auto endedBy = [](const std::string& line, const char* end) {
    return line.substr(0, line.size() - 2) + end;
  };
  const std::string plainLf = endedBy(plainMarch, "\n"), ansiLf = endedBy(ansiMarch, "\n");
  const auto unended = [&](const std::string& line) { return endedBy(line, ""); };
  const std::string plainCr = endedBy(plainMarch, "\r"), ansiCr = endedBy(ansiMarch, "\r");
  const struct {
    const char* what;
    std::string plainBefore, ansiBefore;
    std::string plainAfter, ansiAfter;
    std::string reasons;
  } cases[] = {
      {"both hold it", plainHeader + plainMarch, ansiHeader + ansiMarch, plainHeader + plainMarch,
       ansiHeader + ansiMarch, leftPlain + leftAnsi},
      {"the ANSI one lacks it", "OLD\r\n" + plainMarch, "OLD\r\n", "OLD\r\n" + plainMarch,
       "OLD\r\n" + ansiMarch, leftPlain},
      {"before a byte 26 and a SAUCE record", "OLD\r\n" + plainMarch + "\x1a",
       "OLD\r\n" + ansiMarch + sauce, "OLD\r\n" + plainMarch + "\x1a",
       "OLD\r\n" + ansiMarch + sauce, leftPlain + leftAnsi},
      {"at the very start", plainMarch, ansiMarch, plainMarch, ansiMarch, leftPlain + leftAnsi},
      {"not a line of its own", "OLD" + plainMarch, "OLD" + ansiMarch,
       "OLD" + plainMarch + plainMarch, "OLD" + ansiMarch + ansiMarch, ""},
      {"another month's", "OLD\r\n" + plainApril, "OLD\r\n" + ansiApril,
       "OLD\r\n" + plainApril + plainMarch, "OLD\r\n" + ansiApril + ansiMarch, ""},
      {"without its line end", "OLD\r\n" + unended(plainMarch), "OLD\r\n" + unended(ansiMarch),
       "OLD\r\n" + unended(plainMarch), "OLD\r\n" + unended(ansiMarch), leftPlain + leftAnsi},
      {"without its line end, the ANSI one lacks it", "OLD\r\n" + unended(plainMarch), "",
       "OLD\r\n" + unended(plainMarch), ansiMarch, leftPlain},
      {"without its line end before a byte 26 and a SAUCE record",
       "OLD\r\n" + unended(plainMarch) + "\x1a", "OLD\r\n" + unended(ansiMarch) + sauce,
       "OLD\r\n" + unended(plainMarch) + "\x1a", "OLD\r\n" + unended(ansiMarch) + sauce,
       leftPlain + leftAnsi},
      {"another month's without its line end", "OLD\r\n" + unended(plainApril),
       "OLD\r\n" + unended(ansiApril), "OLD\r\n" + plainApril + plainMarch,
       "OLD\r\n" + ansiApril + ansiMarch, ""},
      {"a last line without its line end at the very start", "OLD", "OLD", "OLD\r\n" + plainMarch,
       "OLD\r\n" + ansiMarch, ""},
      {"ended by LF alone", "OLD\n" + plainLf, "OLD\n" + ansiLf, "OLD\n" + plainLf,
       "OLD\n" + ansiLf, leftPlain + leftAnsi},
      {"ended by CR alone", "OLD\r" + plainCr, "OLD\r" + ansiCr, "OLD\r" + plainCr,
       "OLD\r" + ansiCr, leftPlain + leftAnsi},
      {"mixed line ends", "OLD\n" + plainMarch, "OLD\r" + ansiLf, "OLD\n" + plainMarch,
       "OLD\r" + ansiLf, leftPlain + leftAnsi},
      {"by LF alone at the very start", plainLf, ansiLf, plainLf, ansiLf, leftPlain + leftAnsi},
      {"followed by an empty line", "OLD\r\n" + plainLf + "\r", "OLD\r\n" + ansiMarch + "\n",
       "OLD\r\n" + plainLf + "\r" + plainMarch, "OLD\r\n" + ansiMarch + "\n" + ansiMarch, ""},
      {"after a line that runs on to it", "OLD\x01" + plainLf, "OLD" + ansiLf,
       "OLD\x01" + plainLf + plainMarch, "OLD" + ansiLf + ansiMarch, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    writeFile(fresh.file("TALMOR.ASC"), c.plainBefore);
    writeFile(fresh.file("TALMOR.ANS"), c.ansiBefore);
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), c.plainAfter);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), c.ansiAfter);
    EXPECT_EQ(linesWith(result.reasons, "already ends with"), c.reasons);
    EXPECT_FALSE(testing::exists(fresh.file("MARPLEX.SCO")));  // the reset ran as usual
  }
}

// Only a bulletin that is not there is new. Whichever of the probe's calls fails, and however,
// the bulletin is there: it gets no second header, and the append goes on as usual.
TEST_F(BulletinsTest, AProbeThatFailsFindsTheBulletinThere) {
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
  testing::FaultySystemCalls clean;
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", clean).status, 0);
  // The probe's calls, counted from 1: its look at the plain bulletin's name (the first call
  // on it), its open, and the examination and the lock checks that follow.
  std::vector<std::size_t> probeCalls;
  for (std::size_t i = 0; i < clean.calls.size() && probeCalls.empty(); ++i) {
    if (clean.paths[i] == "TALMOR.ASC" || clean.paths[i] == door.file("TALMOR.ASC")) {
      probeCalls.push_back(i + 1);
    }
  }
  ASSERT_EQ(probeCalls.size(), 1u);
  for (const testing::Call call :
       {testing::Call::Open, testing::Call::Fstat, testing::Call::Fcntl, testing::Call::Flock}) {
    std::size_t i = probeCalls.front();
    while (i < clean.calls.size() && clean.calls[i] != call) ++i;
    ASSERT_LT(i, clean.calls.size());
    probeCalls.push_back(i + 1);
  }
  for (const std::size_t number : probeCalls) {
    for (const int error : {EIO, EACCES, ENOLCK}) {
      SCOPED_TRACE(std::string(testing::callName(clean.calls[number - 1])) + " errno " +
                   std::to_string(error));
      RunHarness fresh;
      fresh.writeExampleDoor();
      writeFile(fresh.file("TALMOR.ASC"), "OLD\r\n");
      testing::FaultySystemCalls calls;
      calls.failCall(number, error);
      const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
      EXPECT_TRUE(calls.faultHit);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, testing::completeRunConsole());
      EXPECT_EQ(result.reasons, "");
      EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), "OLD\r\n" + plainMarch);
      EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), ansiMarch);
    }
  }
  // Another program's lock, held through the probe and let go before the append.
  RunHarness locked;
  locked.writeExampleDoor();
  writeFile(locked.file("TALMOR.ASC"), "OLD\r\n");
  testing::FaultySystemCalls calls;
  calls.failCall(probeCalls[3], EAGAIN);
  ASSERT_EQ(locked.run("MARPLEX DOOR.CFG", "04-01-1993", calls).status, 0);
  EXPECT_EQ(readFile(locked.file("TALMOR.ASC")), "OLD\r\n" + plainMarch);
  // A bulletin that is not there is new, and both get their headers.
  RunHarness missing;
  missing.writeExampleDoor();
  ASSERT_EQ(missing.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
  EXPECT_EQ(readFile(missing.file("TALMOR.ASC")), plainHeader + plainMarch);
  EXPECT_EQ(readFile(missing.file("TALMOR.ANS")), ansiHeader + ansiMarch);
}

// A plain bulletin that is not there when the bulletins are opened for the journal is new,
// whatever the probe met: both get their headers, byte for byte.
TEST_F(BulletinsTest, AProbeThatFailsOnAMissingBulletinStillGivesBothHeaders) {
  testing::FaultySystemCalls clean;
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", clean).status, 0);
  // The probe's calls on the plain bulletin: those before the score file is first named.
  std::vector<std::size_t> probeCalls;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const std::string& path = clean.paths[i];
    if (path.ends_with("MARPLEX.SCO")) break;
    if (path == "TALMOR.ASC" || path == door.file("TALMOR.ASC")) probeCalls.push_back(i + 1);
  }
  ASSERT_FALSE(probeCalls.empty());
  for (const std::size_t number : probeCalls) {
    for (const int error : {EIO, EACCES, ENOLCK}) {
      SCOPED_TRACE(std::string(testing::callName(clean.calls[number - 1])) + " errno " +
                   std::to_string(error));
      RunHarness fresh;
      fresh.writeExampleDoor();
      testing::FaultySystemCalls calls;
      calls.failCall(number, error);
      const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
      EXPECT_TRUE(calls.faultHit);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, testing::completeRunConsole());
      EXPECT_EQ(result.reasons, "");
      EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), plainHeader + plainMarch);
      EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), ansiHeader + ansiMarch);
    }
  }
}

// The journal is written once, with the length each bulletin is to have: a complete run syncs
// the journal and its directory, each bulletin, the record marking the reset pending and its
// directory, the directory after the reset, and the record of the month handled and its
// directory; one more, the directory, when it creates the bulletins. The journal goes without
// a sync of its own: the record marked since makes it stale.
TEST_F(BulletinsTest, ACompleteRunMakesNineSyncsOrTenWhenItCreatesTheBulletins) {
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "bulletins present" : "bulletins created");
    RunHarness fresh;
    fresh.writeExampleDoor();
    if (present) {
      writeFile(fresh.file("TALMOR.ASC"), "OLD\r\n");
      writeFile(fresh.file("TALMOR.ANS"), "OLD\r\n");
    }
    testing::FaultySystemCalls calls;
    ASSERT_EQ(fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls).status, 0);
    EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), testing::Call::Fsync),
              present ? 9 : 10);
  }
}

// Another program creates the plain bulletin just before the run would: the run's exclusive
// create fails, at step 150 as a lock does, and nothing is changed.
class CreatedMeanwhile final : public testing::ForwardingSystemCalls {
 public:
  explicit CreatedMeanwhile(std::string path)
      : ForwardingSystemCalls(realSystemCalls()), path_(std::move(path)) {}
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    if (name == "TALMOR.ASC" && (flags & open_flag::exclusive) != 0) {
      writeFile(path_, "THEIRS\r\n");
      hit = true;
    }
    return ForwardingSystemCalls::openAt(directory, name, flags, permissions);
  }
  bool hit = false;

 private:
  std::string path_;
};

TEST_F(BulletinsTest, APlainBulletinCreatedMeanwhileFailsTheRunWithNothingChanged) {
  writeFile(door.file("A.USR"), "user");
  const auto before = door.snapshot();
  CreatedMeanwhile calls(door.file("TALMOR.ASC"));
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  ASSERT_TRUE(calls.hit);
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.console.find(" in line 150 of module TALMOR "), std::string::npos)
      << result.console;
  auto expected = before;
  expected["TALMOR.ASC"] = "THEIRS\r\n";
  EXPECT_EQ(door.snapshot(), expected);
}

// A score file that cannot be deleted (no write permission bit) is there again on the next
// run of the same day: that run enters the month in neither bulletin.
TEST_F(BulletinsTest, AReadOnlyScoreFileAndTwoRunsOnTheFirst) {
  testing::setMode(door.file("MARPLEX.SCO"), 0444);
  EXPECT_EQ(runMarch().status, 0);
  EXPECT_TRUE(testing::exists(door.file("MARPLEX.SCO")));
  const auto again = runMarch();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.console, testing::completeRunConsole());
  EXPECT_EQ(plain(), plainHeader + plainMarch);
  EXPECT_EQ(ansi(), ansiHeader + ansiMarch);
  EXPECT_NE(again.reasons.find(
                "talmor: TALMOR.ASC already ends with the entry for 03/93: left as it is\n"),
            std::string::npos);
  EXPECT_NE(again.reasons.find(
                "talmor: TALMOR.ANS already ends with the entry for 03/93: left as it is\n"),
            std::string::npos);
}

// A failure while the bulletins are written leaves no trace: both bulletins as they were,
// every data file in place, and the report names step 150.
TEST_F(BulletinsTest, AFailedBulletinLeavesBothAsTheyWere) {
  const struct {
    const char* what;
    std::optional<std::string> plainBefore;
    std::string ansiProblem;  // "dir", "read-only"
    const char* message;
  } cases[] = {
      {"ANSI bulletin is a directory, plain new", std::nullopt, "dir", "Path/File access error"},
      {"ANSI bulletin is a directory, plain present", "OLD\r\n\x1a", "dir",
       "Path/File access error"},
      {"ANSI bulletin is read-only", "OLD\r\n", "read-only", "Path/File access error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    writeFile(fresh.file("A.USR"), "u");
    if (c.plainBefore) writeFile(fresh.file("TALMOR.ASC"), *c.plainBefore);
    if (c.ansiProblem == "dir") testing::makeDirectory(fresh.file("TALMOR.ANS"));
    if (c.ansiProblem == "read-only") {
      writeFile(fresh.file("TALMOR.ANS"), "ANSI\r\n");
      testing::setMode(fresh.file("TALMOR.ANS"), 0444);
    }
    const auto namesBefore = fresh.directory.names();
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 255);
    const std::string complete = testing::completeRunConsole();
    const std::string console = complete.substr(0, complete.find(">> Removing old files"));
    const std::string report =
        "\r\n" + std::string(c.message) + " in line 150 of module TALMOR   at address ";
    ASSERT_EQ(result.console.size(), console.size() + report.size() + 11);
    EXPECT_EQ(result.console.substr(0, console.size() + report.size()), console + report);
    EXPECT_EQ(fresh.directory.names(), namesBefore);
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), c.plainBefore.value_or("<missing>"));
    EXPECT_EQ(readFile(fresh.file("A.USR")), "u");
  }
}

TEST_F(BulletinsTest, AFullDiskAtTheAnsiBulletinPutsThePlainOneBack) {
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n" + std::string(200, 'o') + "\x1a");
  writeFile(door.file("TALMOR.ANS"), "ANSI\r\n");
  testing::FaultySystemCalls calls;
  // The journal is written first, then the plain bulletin, then the ANSI bulletin.
  calls.failCall(3, ENOSPC, testing::Call::Pwrite);
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_TRUE(calls.faultHit);
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.console.find("\r\nDisk full in line 150 of module TALMOR   at address "),
            std::string::npos);
  EXPECT_EQ(plain(), "OLD\r\n" + std::string(200, 'o') + "\x1a");
  EXPECT_EQ(ansi(), "ANSI\r\n");
  EXPECT_EQ(readFile(door.file("MARPLEX.SCO")), "Anna Maria de la Cruz,875,12\r\nBob,700\r\n");
}

}  // namespace
}  // namespace talmor
