// Whole runs, in-process, against a scratch door directory with a fixed date.
#include "run/generator_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <regex>

#include "support/faulty_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::bannerBytes;
using testing::blotAddress;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

const std::string configLine = ">> Extract Configuration File Info\r\n";
const std::string dateLine = ">> Check for 1st of the month\r\n";
const std::string scoreLine = ">> Extracting this month's HiScore\r\n";
const std::string invalidLines =
    "  INVALID COMMAND LINE PARAMETER DETECTED\r\n\r\nPlease Check Documentation for VALID "
    "Entries\r\n\a";

std::string report(const std::string& line) {
  return "\r\n" + line + " module TALMOR   at address ####:####\r\n";
}

class GeneratorRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door.writeExampleDoor();
    writeFile(door.file("A.USR"), "user");
  }
  // Checks that the run changed no file of the door directory.
  void expectUntouched() {
    EXPECT_EQ(door.directory.names(), (Names{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
    EXPECT_EQ(readFile(door.file("A.USR")), "user");
  }
  RunHarness door;
};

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

TEST_F(GeneratorRunTest, TheDisplayIsClearedBeforeTheBanner) {
  const auto result = door.run("X", "04-01-1993", {.display = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, "\x1b[2J\x1b[H" + bannerBytes() + invalidLines);
}

TEST_F(GeneratorRunTest, AConfigurationFailureIsReportedWhateverTheDate) {
  const struct {
    const char* what;
    std::string tail;
    std::string config;
    const char* line;
  } cases[] = {
      {"missing", "MARPLEX NOSUCH.CFG", "", "File not found in"},
      {"four lines", "MARPLEX DOOR.CFG", "1\r\n2\r\n3\r\n4\r\n", "Input past end of file in"},
      {"blank path", "MARPLEX    ", "", "File not found in"},
      {"drive letter", "MARPLEX C:\\DOOR.CFG", "", "Device unavailable in"},
      {"missing directory", "MARPLEX NODIR\\DOOR.CFG", "", "Path not found in"},
      {"a directory", "MARPLEX /tmp", "", "Path/File access error in"},
  };
  for (const char* date : {"04-01-1993", "04-02-1993"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + date);
      if (!c.config.empty()) writeFile(door.file("DOOR.CFG"), c.config);
      const auto result = door.run(c.tail, date);
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(blotAddress(result.console), bannerBytes() + configLine + report(c.line));
      EXPECT_EQ(blotAddress(result.diagnostics),
                std::string(c.line) + " module TALMOR   at address ####:####\n");
      EXPECT_EQ(result.reasons, "");  // the report says it already
      door.writeExampleDoor();
      expectUntouched();
    }
  }
}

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
  EXPECT_EQ(complete.breakHeldAt, complete.console.find(">> Writing Hall of Fame bulletins"));
  const auto otherDay = door.run("MARPLEX DOOR.CFG", "04-02-1993");
  EXPECT_EQ(otherDay.breakHeldAt, std::nullopt);
}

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
    RunHarness fresh;
    fresh.writeExampleDoor();
    if (c.scores) {
      writeFile(fresh.file("MARPLEX.SCO"), *c.scores);
    } else {
      ::unlink(fresh.file("MARPLEX.SCO").c_str());
    }
    writeFile(fresh.file("B.SAV"), "");
    const auto namesBefore = fresh.directory.names();
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, bannerBytes() + configLine + dateLine + scoreLine);
    EXPECT_EQ(fresh.directory.names(), namesBefore);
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
       "talmor: no champion: MARPLEX.SCO in @ cannot be opened (Path/File access error)\n"},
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
      ::unlink(fresh.file("MARPLEX.SCO").c_str());
    } else if (*c.scores == "/") {
      ::unlink(fresh.file("MARPLEX.SCO").c_str());
      testing::makeDirectory(fresh.file("MARPLEX.SCO"));
    } else {
      writeFile(fresh.file("MARPLEX.SCO"), *c.scores);
    }
    const auto result = fresh.run(c.tail, c.date);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.reasons,
              std::regex_replace(c.reason, std::regex("@"), fresh.directory.path()));
    EXPECT_EQ(result.diagnostics, "");
  }
}

TEST_F(GeneratorRunTest, AScoreLineWithoutACommaIsReportedAtStep211) {
  writeFile(door.file("MARPLEX.SCO"), "JOE 500\r\n");
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console), bannerBytes() + configLine + dateLine + scoreLine +
                                             report("Illegal function call in line 211 of"));
  EXPECT_EQ(door.directory.names(), (Names{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
}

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

TEST_F(GeneratorRunTest, AnUnreadablePlainBulletinIsTakenForNew) {
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
  testing::FaultySystemCalls calls;
  // The configuration file, the directory to lock, the look for a journal, then the probe,
  // which another program's lock refuses.
  calls.failCall(4, EAGAIN, testing::Call::Open);
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  ASSERT_TRUE(calls.faultHit);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  const std::string plain = readFile(door.file("TALMOR.ASC"));
  EXPECT_EQ(plain.substr(0, 5 + 32), "OLD\r\n" + std::string(32, ' '));
  EXPECT_EQ(readFile(door.file("TALMOR.ANS")).substr(0, 6), "\x1b[2J\r\n");
}

TEST_F(GeneratorRunTest, AReportOnTheConsoleWaitsForAKey) {
  const auto result =
      door.run("MARPLEX NOSUCH.CFG", "04-01-1993", {.display = true, .keyboard = true});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console), "\x1b[2J\x1b[H" + bannerBytes() + configLine +
                                             report("File not found in") +
                                             "\r\nHit any key to return to system<key>\r\n");
}

TEST_F(GeneratorRunTest, AnUnknownCurrentDirectoryIsADeviceUnavailable) {
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", {.currentDirectory = ""});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(blotAddress(result.console),
            bannerBytes() + configLine + report("Device unavailable in"));
}

// A run reads the door directory at most once: its names answer the lookups of names not
// spelt as on disk and give the reset its matches. The probe and the append of the plain
// bulletin share one lookup.
TEST_F(GeneratorRunTest, TheDoorDirectoryIsReadOncePerRun) {
  const struct {
    const char* what;
    const char* config;
    const char* plain;
    // The probe's lstat and open and the append's, after one lookup by lstat or not: each a
    // call on the name in the door directory.
    long plainNameCalls;
  } cases[] = {{"names as spelt", "DOOR.CFG", "TALMOR.ASC", 5},
               {"names in lower case", "door.cfg", "talmor.asc", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    ::rename(fresh.file("DOOR.CFG").c_str(), fresh.file(c.config).c_str());
    writeFile(fresh.file(c.plain), "OLD\r\n");
    for (const char* name : {"A.USR", "B.INX", "NOTES.TXT"}) writeFile(fresh.file(name), "");
    testing::FaultySystemCalls calls;
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    Names left{c.config, "NOTES.TXT", "TALMOR.ANS", c.plain};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(fresh.directory.names(), left);
    EXPECT_EQ(readFile(fresh.file(c.plain)).substr(0, 5), "OLD\r\n");
    EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), testing::Call::List), 1);
    EXPECT_EQ(std::count(calls.paths.begin(), calls.paths.end(), c.plain), c.plainNameCalls);
  }
}

}  // namespace
}  // namespace talmor
