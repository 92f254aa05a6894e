// Whole runs, in-process, against a scratch door directory with a fixed date.
#include "run/generator_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <regex>

#include "support/faulty_system_calls.h"
#include "support/generator_run_fixture.h"
#include "support/record_token.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::bannerBytes;
using testing::blotAddress;
using testing::GeneratorRunTest;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

// A run prints these headings in this order, so a test joins them to the banner up to the stage it
// expects the run to reach; a heading too many or too few shows that the run stopped at the wrong
// place.
const std::string configLine = ">> Extract Configuration File Info\r\n";
const std::string dateLine = ">> Check for 1st of the month\r\n";
const std::string scoreLine = ">> Extracting this month's HiScore\r\n";
// The text ends in the bell character after its last line break, and the comparisons are byte for
// byte, so the bell is part of what is checked.
const std::string invalidLines =
    "  INVALID COMMAND LINE PARAMETER DETECTED\r\n\r\nPlease Check Documentation for VALID "
    "Entries\r\n\a";

// Builds the console form of a failure report. The argument stops at "in" or "of", so "File not
// found in" becomes "File not found in module TALMOR   at address ####:####". The address is not
// fixed, so the actual output must go through blotAddress before it is compared with this. The
// copy on standard error has no leading line break and ends in a bare newline, so tests spell that
// one out themselves.
std::string report(const std::string& line) {
  return "\r\n" + line + " module TALMOR   at address ####:####\r\n";
}

// An invalid command line is answered, not reported as a failure: the status is 0 and no
// configuration heading appears, so the run ends before it looks at DOOR.CFG. The tails cover an
// empty line, "ZENDAL X" and "MARPLEX" with 8 and 7 characters where 10 are needed, a tab where a
// blank must separate the two words, and two unknown games.
TEST_F(GeneratorRunTest, AnInvalidCommandLineIsAnsweredAfterTheBanner) {
  for (const char* tail :
       {"", "ZENDAL X", "MARPLEX2 DOOR.CFG", "MARPLEX\tDOOR.CFG", "UNKNOWN DOOR.CFG", "MARPLEX"}) {
    SCOPED_TRACE(tail);
    const auto result = door.run(tail, "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, bannerBytes() + invalidLines);
    expectUntouched();
  }
}

// Uses the tail "X" because an invalid line gives the shortest run. The escape sequences erase the
// display and move the cursor home; the test before this one runs without a display and expects
// the banner to be the very first output.
TEST_F(GeneratorRunTest, TheDisplayIsClearedBeforeTheBanner) {
  const auto result = door.run("X", "04-01-1993", {.display = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, "\x1b[2J\x1b[H" + bannerBytes() + invalidLines);
}

// The report keeps the DOS program's words; the reason line on standard error names the file,
// as the command line spelt it, the directory it was looked for in, and why.
TEST_F(GeneratorRunTest, AConfigurationFailureIsReportedWhateverTheDate) {
  // Goes into the reasons for names looked up from the door directory. The drive and "/tmp" rows
  // leave it out, since those names do not depend on that directory. The rows also show how a name
  // is rendered: "/tmp" comes back as "/TMP", a single backslash in the tail is shown doubled, and
  // the blank path is put in quotes. In that row four blanks follow the game; the first separates,
  // so three remain as the name.
  const std::string in = " in " + door.shownDirectory() + ": ";
  const std::string drive = testing::missingDrive();
  const struct {
    const char* what;
    std::string tail;
    // Replaces the example DOOR.CFG when not empty; an empty string leaves the example file in
    // place.
    std::string config;
    const char* line;
    std::string reason;
  } cases[] = {
      {"missing", "MARPLEX NOSUCH.CFG", "", "File not found in",
       "cannot read NOSUCH.CFG" + in + "there is no such file"},
      {"four lines", "MARPLEX DOOR.CFG", "1\r\n2\r\n3\r\n4\r\n", "Input past end of file in",
       "cannot read DOOR.CFG" + in + "it ends before the line that was to be read"},
      {"blank path", "MARPLEX    ", "", "File not found in",
       "cannot read '   '" + in + "there is no such file"},
      {"drive letter", "MARPLEX " + drive + "\\DOOR.CFG", "", "Device unavailable in",
       "cannot read " + drive + "\\\\DOOR.CFG: the drive does not exist"},
      {"missing directory", "MARPLEX NODIR\\DOOR.CFG", "", "Path not found in",
       "cannot read NODIR\\\\DOOR.CFG" + in + "a directory on its path does not exist"},
      {"a directory", "MARPLEX /tmp", "", "Path/File access error in",
       "cannot read /TMP: it is a directory"},
      {"a wildcard", "MARPLEX DOOR*.CFG", "", "Bad file name in",
       "cannot read DOOR*.CFG" + in + "the name is not a valid file name"},
  };
  // The configuration file is read before the date is checked, so the second of the month must
  // give the same failure and status 255 as the first, not the quiet end of the date gate.
  for (const char* date : {"04-01-1993", "04-02-1993"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + date);
      if (!c.config.empty()) writeFile(door.file("DOOR.CFG"), c.config);
      const auto result = door.run(c.tail, date);
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(blotAddress(result.console), bannerBytes() + configLine + report(c.line));
      EXPECT_EQ(blotAddress(result.diagnostics),
                std::string(c.line) + " module TALMOR   at address ####:####\n");
      EXPECT_EQ(result.reasons, "talmor: " + c.reason + "\n");
      // Puts the example configuration back after the row that overwrote it with four lines;
      // without this the check below and the later rows would meet the short file.
      door.writeExampleDoor();
      expectUntouched();
    }
  }
}

// One of each kind of reported failure: the console's report and its copy on standard error
// are the DOS program's, and one reason line names what failed, where, and why.
TEST_F(GeneratorRunTest, EveryKindOfReportedFailureNamesWhatFailed) {
  // Used in the expected reasons below, which name the door directory as the run itself shows it.
  const std::string dir = door.shownDirectory();
  const std::string bulletinsConsole =
      bannerBytes() + configLine + dateLine + scoreLine + ">> Writing Hall of Fame bulletins\r\n";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    // Without a value no system call is made to fail, and the failure comes from the arguments or
    // from the files as they stand.
    std::optional<testing::Call> failing;  // its first call fails, with `error`
    int error;
    // Which call of the kind in `failing` is to fail, counted from 1; 0 in the rows that inject
    // nothing.
    std::size_t callNumber;
    // What the console shows before the report, which tells the stage the failure belongs to. For
    // the missing -C directory it is the banner alone: the directory is entered before the
    // configuration stage is announced.
    std::string consoleBefore;
    std::string reportLine;
    std::string reason;
  } cases[] = {
      {"configuration missing",
       {"MARPLEX", "NOPE.CFG"},
       std::nullopt,
       0,
       0,
       bannerBytes() + configLine,
       "File not found in",
       "cannot read NOPE.CFG in " + dir + ": there is no such file"},
      {"path missing",
       {"MARPLEX", "GAMES/DOOR.CFG"},
       std::nullopt,
       0,
       0,
       bannerBytes() + configLine,
       "Path not found in",
       "cannot read GAMES/DOOR.CFG in " + dir + ": a directory on its path does not exist"},
      {"-C missing",
       {"-C", "/srv/nope", "MARPLEX", "DOOR.CFG"},
       std::nullopt,
       0,
       0,
       bannerBytes(),
       "Path not found in",
       "cannot enter the directory /srv/nope: there is no such directory"},
      {"access refused",
       {"MARPLEX", "DOOR.CFG"},
       testing::Call::Open,
       EACCES,
       2,  // the first is the door directory's
       bannerBytes() + configLine,
       "Path/File access error in",
       "cannot read DOOR.CFG in " + dir + ": access refused"},
      {"disk full at step 150",
       {"MARPLEX", "DOOR.CFG"},
       testing::Call::Pwrite,
       ENOSPC,
       2,
       bulletinsConsole,
       "Disk full in line 150 of",
       "cannot write TALMOR.ASC in " + dir + ": the disk is full"},
      {"a read-only bulletin",
       {"MARPLEX", "DOOR.CFG"},
       std::nullopt,
       0,
       0,
       bulletinsConsole,
       "Path/File access error in line 150 of",
       "cannot append to TALMOR.ANS in " + dir + ": it is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one door, and this one leaves a read-only TALMOR.ANS behind, so it has to
    // stay last in the table. The file is made before the snapshot below, so that it counts as
    // part of the state the run must preserve.
    if (std::string(c.what) == "a read-only bulletin") {
      writeFile(door.file("TALMOR.ANS"), "ANSI\r\n");
      testing::setMode(door.file("TALMOR.ANS"), 0444);
    }
    // Compared with the door after the run. In the two bulletin rows the failure comes once
    // writing has been announced, so equality there means that whatever was appended to either
    // bulletin has been taken back.
    const auto before = door.snapshot();
    testing::FaultySystemCalls calls;
    if (c.failing) calls.failCall(c.callNumber, c.error, *c.failing);
    const auto result = door.runCommand(c.arguments, "04-01-1993", calls);
    EXPECT_EQ(door.snapshot(), before);
    // Guards against a row that passes for the wrong reason: if the run stopped making the
    // numbered call, the fault would not be hit and this would fail.
    EXPECT_EQ(calls.faultHit, c.failing.has_value());
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(blotAddress(result.console), c.consoleBefore + report(c.reportLine));
    EXPECT_EQ(blotAddress(result.diagnostics),
              c.reportLine + " module TALMOR   at address ####:####\n");
    EXPECT_EQ(result.reasons, "talmor: " + c.reason + "\n");
  }
}

// Dates are month-day-year, so this is the second of April. The configuration is still read, but
// the run stops before the score stage. The existing TALMOR.ASC would show an append, and the list
// of names would show a new TALMOR.ANS, a month record or a deleted A.USR.
TEST_F(GeneratorRunTest, OnAnyDayButTheFirstNothingIsTouched) {
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
  const auto result = door.run("MARPLEX DOOR.CFG", "04-02-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            bannerBytes() + configLine + dateLine + "\r\n    Only runs on 1st of the month !\r\n");
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD\r\n");
  EXPECT_EQ(door.directory.names(), (Names{"A.USR", "DOOR.CFG", "MARPLEX.SCO", "TALMOR.ASC"}));
}

// Break must already wait when the operator sees the bulletins begin, and a run that changes
// nothing never holds it.
TEST_F(GeneratorRunTest, BreakWaitsFromBeforeTheBulletinStageIsAnnounced) {
  const auto complete = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(complete.status, 0);
  // breakHeldAt is compared with the offset at which the heading starts, so Break must be held
  // when the output is exactly that long: before the first byte of the heading, and not earlier in
  // the run either.
  EXPECT_EQ(complete.breakHeldAt, complete.console.find(">> Writing Hall of Fame bulletins"));
  // This run uses the door the first one has already worked on; that does not matter, because the
  // date gate ends it before the scores are looked at.
  const auto otherDay = door.run("MARPLEX DOOR.CFG", "04-02-1993");
  EXPECT_EQ(otherDay.breakHeldAt, std::nullopt);
}

// Having no champion is a normal end with status 0: no bulletins and no reset, yet the month is
// recorded. Byte 26 is the DOS end-of-file mark, so a file that starts with it counts as empty
// whatever follows. Its literal is split in two because the "A" of "ANNA" is a hexadecimal digit
// and would otherwise be read as part of the escape.
TEST_F(GeneratorRunTest, WithoutAChampionTheRunEndsQuietly) {
  const struct {
    const char* what;
    std::optional<std::string> scores;
  } cases[] = {
      {"no score file", std::nullopt},
      {"empty score file", ""},
      {"byte 26 first",
       "\x1a"
       "ANNA,1\r\n"},
      {"first line not a name", "9 Lives,100\r\nANNA,1\r\n"},
      {"empty first line", "\r\nANNA,1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new door for each row, because the month record left by one run would change the starting
    // names of the next.
    RunHarness fresh;
    fresh.writeExampleDoor();
    if (c.scores) {
      writeFile(fresh.file("MARPLEX.SCO"), *c.scores);
    } else {
      testing::removeFile(fresh.file("MARPLEX.SCO"));
    }
    // A file that the reset of a complete run would delete; finding it afterwards shows that the
    // reset did not run.
    writeFile(fresh.file("B.SAV"), "");
    auto namesAfter = fresh.directory.names();
    // Inserted at the front to keep the list sorted, since "." comes before the letters. The list
    // is taken after the row's setup, so it already allows for a missing score file.
    namesAfter.insert(namesAfter.begin(), ".MARPLEX.MONTH");  // the month is handled
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, bannerBytes() + configLine + dateLine + scoreLine);
    EXPECT_EQ(fresh.directory.names(), namesAfter);
    // The record names the month that has just ended: a run on the first of April 1993 handles
    // 1993-03.
    EXPECT_EQ(testing::readRecord(fresh.file(".MARPLEX.MONTH")), "MARPLEX 1993-03 handled TOKEN\n");
  }
}

// Every end without the month's work done, other than the date gate and a reported failure,
// says why on standard error; standard output stays as it always was.
TEST(RunReasons, SayWhyARunDidNothing) {
  const std::string usage =
      "; usage: talmor [OPTION]... GAME CONFIG (GAME is MARPLEX or ZENDAL), see 'talmor "
      "--help'\n";
  const std::string upToScores = bannerBytes() + configLine + dateLine + scoreLine;
  const struct {
    const char* what;
    std::string tail;
    std::optional<std::string> scores;  // none: no score file; "/": a directory in its place
    std::string date;
    std::string console;
    std::string reason;  // "@" stands for the door directory
  } cases[] = {
      {"empty command line", "", "", "04-01-1993", bannerBytes() + invalidLines,
       "talmor: invalid command line: no game given" + usage},
      {"too short", "ZENDAL X", "", "04-01-1993", bannerBytes() + invalidLines,
       "talmor: invalid command line: expected a game and a configuration file, at least 10 "
       "characters together" +
           usage},
      {"a tab for the blank", "MARPLEX\tDOOR.CFG", "", "04-01-1993", bannerBytes() + invalidLines,
       "talmor: invalid command line: expected a game and a configuration file, at least 10 "
       "characters together" +
           usage},
      {"unknown game", "marplex2\x1b door.cfg", "", "04-01-1993", bannerBytes() + invalidLines,
       "talmor: invalid command line: unknown game 'MARPLEX2\\x1b'" + usage},
      {"no score file", "MARPLEX DOOR.CFG", std::nullopt, "04-01-1993", upToScores,
       "talmor: no champion: MARPLEX.SCO is missing in @\n"},
      {"a directory for the score file", "MARPLEX DOOR.CFG", "/", "04-01-1993", upToScores,
       "talmor: no champion: MARPLEX.SCO in @ cannot be opened (it is a directory)\n"},
      {"empty score file", "MARPLEX DOOR.CFG", "", "04-01-1993", upToScores,
       "talmor: no champion: MARPLEX.SCO in @ is empty\n"},
      {"byte 26 first", "MARPLEX DOOR.CFG",
       "\x1a"
       "ANNA,1\r\n",
       "04-01-1993", upToScores, "talmor: no champion: MARPLEX.SCO in @ is empty\n"},
      {"no name first", "MARPLEX DOOR.CFG", "9 Lives,100\r\nANNA,1\r\n", "04-01-1993", upToScores,
       "talmor: no champion: the first line of MARPLEX.SCO in @ does not begin with a player's "
       "name\n"},
      {"empty first line", "MARPLEX DOOR.CFG", "\r\nANNA,1\r\n", "04-01-1993", upToScores,
       "talmor: no champion: the first line of MARPLEX.SCO in @ does not begin with a player's "
       "name\n"},
      {"not the first", "MARPLEX DOOR.CFG", "ANNA,1\r\n", "04-02-1993",
       bannerBytes() + configLine + dateLine + "\r\n    Only runs on 1st of the month !\r\n", ""},
      {"a complete run", "MARPLEX DOOR.CFG", "ANNA,1\r\n", "04-01-1993",
       testing::completeRunConsole(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    if (!c.scores) {
      testing::removeFile(fresh.file("MARPLEX.SCO"));
    } else if (*c.scores == "/") {
      // The example score file has to go first, as a directory cannot be made under a name that is
      // taken.
      testing::removeFile(fresh.file("MARPLEX.SCO"));
      testing::makeDirectory(fresh.file("MARPLEX.SCO"));
    } else {
      writeFile(fresh.file("MARPLEX.SCO"), *c.scores);
    }
    const auto result = fresh.run(c.tail, c.date);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.reasons,
              std::regex_replace(c.reason, std::regex("@"), fresh.shownDirectory()));
    // The copy of a failure report goes to diagnostics, apart from the reasons, so a quiet end
    // must leave it empty.
    EXPECT_EQ(result.diagnostics, "");
  }
}

// The month is recorded as handled by a complete run and by an end for want of a champion;
// by no other end.
TEST(MonthRecorded, OnlyWhenTheMonthIsHandled) {
  const struct {
    const char* what;
    std::string tail;
    std::optional<std::string> scores;  // none: no score file; "/": a directory in its place
    const char* date;
    bool recorded;
  } cases[] = {
      {"a complete run", "MARPLEX DOOR.CFG", "ANNA,1\r\n", "04-01-1993", true},
      {"no score file", "MARPLEX DOOR.CFG", std::nullopt, "04-01-1993", true},
      {"an empty score file", "MARPLEX DOOR.CFG", "", "04-01-1993", true},
      {"no player named", "MARPLEX DOOR.CFG", "9 Lives,100\r\n", "04-01-1993", true},
      {"a score file that cannot be opened", "MARPLEX DOOR.CFG", "/", "04-01-1993", false},
      {"a score line without a comma", "MARPLEX DOOR.CFG", "JOE 500\r\n", "04-01-1993", false},
      {"not the first", "MARPLEX DOOR.CFG", "ANNA,1\r\n", "04-02-1993", false},
      {"an invalid command line", "MARPLEX", "ANNA,1\r\n", "04-01-1993", false},
      {"January", "ZENDAL DOOR.CFG", "ANNA,1\r\n", "01-01-2000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    testing::removeFile(fresh.file("MARPLEX.SCO"));
    // The score file is named after the first word of the tail: "ZENDAL DOOR.CFG" gives
    // ZENDAL.SCO. For the bare "MARPLEX" no blank is found, and substr then takes the whole tail,
    // giving MARPLEX.SCO.
    const std::string scoreFile = fresh.file(c.tail.substr(0, c.tail.find(' ')) + ".SCO");
    if (c.scores && *c.scores == "/") {
      testing::makeDirectory(scoreFile);
    } else if (c.scores) {
      writeFile(scoreFile, *c.scores);
    }
    fresh.run(c.tail, c.date);
    // rfind with position 0 can match only at the start, so this asks whether the tail begins with
    // the game's name.
    const bool zendal = c.tail.rfind("ZENDAL", 0) == 0;
    const std::string record = zendal ? ".ZENDAL.MONTH" : ".MARPLEX.MONTH";
    EXPECT_EQ(testing::exists(fresh.file(record)), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(testing::readRecord(fresh.file(record)),
                zendal ? "ZENDAL 1999-12 handled TOKEN\n" : "MARPLEX 1993-03 handled TOKEN\n");
    }
  }
}

// A record that cannot be written is said; the month's work stands, and so does the status.
// The record is written twice: once the bulletins hold the month (its reset pending), and
// when the reset has run. A pending mark that cannot be made handled is removed: left, it
// would have every later run of the month reset the new month again.
TEST(MonthRecorded, AFailureToRecordIsSaid) {
  const struct {
    const char* what;
    // The record is put in place by a rename, so failing the first or second rename picks which of
    // the two writes is lost. After a lost first write the run goes on and the second still leaves
    // a handled record; after a lost second write no record remains.
    std::size_t rename;  // the record's write that fails, counted from 1
    std::string reasons;
    std::optional<std::string> record;
  } cases[] = {
      {"the reset pending", 1,
       "talmor: the month written could not be recorded in .MARPLEX.MONTH (access refused): a "
       "run cut off before the reset ends may leave the data files\n",
       "MARPLEX 1993-03 handled TOKEN\n"},
      {"the month handled", 2,
       "talmor: the month handled could not be recorded in .MARPLEX.MONTH (access refused): it "
       "is removed, so that no later run resets the new month; a catch-up run before the next "
       "1st may take the month for missed\n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness door;
    door.writeExampleDoor();
    testing::FaultySystemCalls calls;
    calls.failCall(c.rename, EACCES, testing::Call::Rename);
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_TRUE(calls.faultHit);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(result.reasons, c.reasons);
    // A.USR and MARPLEX.SCO are missing from the list on purpose: the bulletins are written and
    // the reset has deleted the data files even though recording failed.
    Names names{"DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"};
    if (c.record) names.insert(names.begin(), ".MARPLEX.MONTH");
    EXPECT_EQ(door.directory.names(), names);
    if (c.record) {
      EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")), *c.record);
    }

    // The new month's play begins; the next day's catch-up run leaves it alone.
    writeFile(door.file("ANNA.USR"), "new month\r\n");
    writeFile(door.file("MARPLEX.SCO"), "Anna,12,1\r\n");
    // Taken after the new month's files are written, so a second reset would show as their loss
    // and a second bulletin as a longer file.
    const testing::Snapshot before = door.snapshot();
    const auto next = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, "04-02-1993");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(door.snapshot(), before);
  }
}

// "JOE 500" begins with a name, so it is not the quiet end for want of a champion; the missing
// comma makes it a reported failure with status 255. Neither bulletin nor month record is created,
// and the data files stay.
TEST_F(GeneratorRunTest, AScoreLineWithoutACommaIsReportedAtStep211) {
  writeFile(door.file("MARPLEX.SCO"), "JOE 500\r\n");
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console), bannerBytes() + configLine + dateLine + scoreLine +
                                             report("Illegal function call in line 211 of"));
  EXPECT_EQ(door.directory.names(), (Names{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
}

// Unlike a missing score file, which ends the run quietly with status 0, one that opens but fails
// while being read is a reported failure. The fault is aimed by counting reads, so a change in how
// often the configuration file is read would move it; the assertion on faultHit catches only a
// fault that is not reached.
TEST_F(GeneratorRunTest, AScoreFileThatCannotBeReadIsReported) {
  testing::FaultySystemCalls calls;
  calls.failCall(2, EIO, testing::Call::Read);  // config, then the score file's first read
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  ASSERT_TRUE(calls.faultHit);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console), bannerBytes() + configLine + dateLine + scoreLine +
                                             report("Device I/O error in line 211 of"));
  expectUntouched();
}

// The key prompt needs the run to be on a terminal, so both display and keyboard are switched on
// here. It comes after the report, and the status is still 255.
TEST_F(GeneratorRunTest, AReportOnTheConsoleWaitsForAKey) {
  const auto result =
      door.run("MARPLEX NOSUCH.CFG", "04-01-1993", {.display = true, .keyboard = true});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console), "\x1b[2J\x1b[H" + bannerBytes() + configLine +
                                             report("File not found in") +
                                             "\r\nHit any key to return to system<key>\r\n");
}

// For a scheduler that starts the run on a terminal nobody watches.
TEST_F(GeneratorRunTest, WithNoWaitAReportOnTheConsoleEndsAtOnce) {
  // The same failure on the same kind of terminal as in the test before, so the only difference
  // expected on the console is that the prompt is gone; the reason line is still written.
  const auto result = door.runCommand({"--no-wait", "MARPLEX", "NOSUCH.CFG"}, "04-01-1993",
                                      {.display = true, .keyboard = true});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console),
            "\x1b[2J\x1b[H" + bannerBytes() + configLine + report("File not found in"));
  EXPECT_EQ(result.reasons, "talmor: cannot read NOSUCH.CFG in " + door.shownDirectory() +
                                ": there is no such file\n");
}

// A root run cannot judge the path of a directory it cannot name, and refuses it.
TEST_F(GeneratorRunTest, AnUnknownCurrentDirectoryIsADeviceUnavailable) {
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", {.currentDirectory = ""});
  EXPECT_EQ(result.status, 255);
  // The outcome depends on who runs the tests. Root is refused right after the banner, before the
  // configuration heading; another user gets as far as reading the configuration and fails there
  // with "Device unavailable", as the last check expects.
  if (realSystemCalls().effectiveUser() == 0) {
    EXPECT_EQ(blotAddress(result.console),
              bannerBytes() + "\r\nPermission denied in module TALMOR   at address ####:####\r\n");
    EXPECT_EQ(result.reasons,
              "talmor: refused to run as root in the current directory: its path cannot be "
              "learnt; run talmor as the door's user instead\n");
    return;
  }
  EXPECT_EQ(blotAddress(result.console),
            bannerBytes() + configLine + report("Device unavailable in"));
}

}  // namespace
}  // namespace talmor
