// The two bulletins as complete runs leave them, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/faulty_system_calls.h"
#include "support/run_harness.h"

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
      {"both present", "OLD\r\n", "OLD\x1a", "OLD\r\n" + plainMarch, "OLD" + ansiMarch},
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
            (std::vector<std::string>{"DOOR.CFG", "Talmor.Ans", "talmor.asc"}));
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

TEST_F(BulletinsTest, ALongBoardNameStillGetsItsHeader) {
  const std::string board(90, 'B');
  writeFile(door.file("DOOR.CFG"), "1\r\n" + board + "\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(runMarch().status, 0);
  EXPECT_EQ(plain(),
            board + "\r\n" + blanks(27) + "Marplex Quiz  Hall of Fame\r\n \r\n" + plainMarch);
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
  const auto record = [](std::uint32_t size) {
    std::string bytes = "SAUCE00" + std::string(83, ' ');
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    bytes += std::string(10, '\0') + '\x01' + std::string(23, '\0');  // one comment line
    return bytes;
  };
  const std::string comment = "COMNT" + std::string("by the sysop") + std::string(52, ' ');
  writeFile(door.file("TALMOR.ASC"), "");
  writeFile(door.file("TALMOR.ANS"), text + "\x1a" + comment + record(28));
  ASSERT_EQ(runMarch().status, 0);
  EXPECT_EQ(ansi(), text + ansiMarch + "\x1a" + comment + record(28 + 81));

  writeFile(door.file("MARPLEX.SCO"), "Bob Brown,700\r\n");
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "05-01-1993").status, 0);
  EXPECT_EQ(ansi(), text + ansiMarch + ansiApril + "\x1a" + comment +
                        record(static_cast<std::uint32_t>(28 + 81 + ansiApril.size())));
  EXPECT_EQ(plain(), plainMarch + plainApril);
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
  calls.failCall(2, ENOSPC, testing::Call::Pwrite);  // the first write of the ANSI bulletin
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
