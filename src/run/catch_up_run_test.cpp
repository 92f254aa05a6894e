// Catching up a missed first. A file's birth time cannot be set, so the files are created for
// real, now, and the run's clock is moved instead: to a later month, or to later this month.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "files/paths/directory_names.h"
#include "inputs/catch_up.h"
#include "support/catch_up_run_fixture.h"
#include "support/faulty_system_calls.h"
#include "support/record_token.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::birthTimesKept;
using testing::CatchUpRun;
using testing::CatchUpRunWithBirthTimes;
using testing::lastMonthRecorded;
using testing::nextMonthOn;
using testing::readFile;
using testing::RunHarness;
using testing::thisMonthOn;
using testing::thisMonthRecorded;
using testing::thisMonthShown;
using testing::writeFile;
using Answer = MissedFirst::Answer;

TEST(MissedFirstWithBirthTimes, IsAScoreFileCreatedBeforeThisMonthBegan) {
  ASSERT_TRUE(birthTimesKept()) << testing::noBirthTimes;
  RunHarness door;
  writeFile(door.file("marplex.sco"), "ANNA,1\r\n");  // found without regard to case
  DirectoryNames system(realSystemCalls());
  const std::string directory = door.directory.path();
  EXPECT_EQ(checkMissedFirst(system, directory, "MARPLEX", nextMonthOn("05")).answer,
            Answer::Missed);
  EXPECT_EQ(checkMissedFirst(system, directory, "MARPLEX", nextMonthOn("28")).answer,
            Answer::Missed);
  EXPECT_EQ(checkMissedFirst(system, directory, "MARPLEX", thisMonthOn("28")).answer,
            Answer::NotMissed);
  EXPECT_EQ(checkMissedFirst(system, directory, "ZENDAL", nextMonthOn("05")).answer,
            Answer::NotMissed);
  EXPECT_EQ(checkMissedFirst(system, directory, "MARPLEX", nextMonthOn("05")).reason, "");
}

TEST(MissedFirst, CannotBeToldWithoutABirthTime) {
  RunHarness door;
  writeFile(door.file("MARPLEX.SCO"), "ANNA,1\r\n");
  const struct {
    int error;  // 0: the file system keeps no birth time
    const char* why;
  } cases[] = {
      {0, "the file system keeps no birth time"},
      {EACCES, "access refused"},
      {EIO, "the device reported an I/O error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing::FaultySystemCalls calls;
    calls.failCall(1, c.error, testing::Call::Statx);
    DirectoryNames names(calls);
    const MissedFirst missed =
        checkMissedFirst(names, door.directory.path(), "MARPLEX", nextMonthOn("05"));
    EXPECT_TRUE(calls.faultHit);
    EXPECT_EQ(missed.answer, Answer::CannotTell);
    EXPECT_EQ(missed.reason, "cannot catch up: no birth time for MARPLEX.SCO in " +
                                 door.shownDirectory() + " (" + c.why +
                                 "); the run ends at the date gate");
  }
}

const std::string dateGateConsole = testing::bannerBytes() +
                                    ">> Extract Configuration File Info\r\n"
                                    ">> Check for 1st of the month\r\n"
                                    "\r\n    Only runs on 1st of the month !\r\n";

TEST_F(CatchUpRunWithBirthTimes, AMissedFirstRunsAsTheFirstWouldHave) {
  RunHarness onTheFirst;
  onTheFirst.writeExampleDoor();
  writeFile(onTheFirst.file("A.USR"), "user");
  writeFile(onTheFirst.file("TALMOR.ASC"), "OLD\r\n");
  const auto first = onTheFirst.run("MARPLEX DOOR.CFG", nextMonthOn("01"));
  ASSERT_EQ(first.status, 0);

  const auto late = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("17"));
  EXPECT_EQ(late.status, 0);
  const std::string period = thisMonthOn("01").substr(0, 2) + "/" + thisMonthOn("01").substr(8, 2);
  std::string expected = testing::completeRunConsole();
  const std::string dateLine = ">> Check for 1st of the month\r\n";
  expected.insert(expected.find(dateLine) + dateLine.size(),
                  ">> Catching up the missed 1st: " + period + "\r\n");
  EXPECT_EQ(late.console, expected);
  EXPECT_EQ(late.reasons, "");
  EXPECT_EQ(door.directory.names(), onTheFirst.directory.names());
  for (const char* name : {"TALMOR.ASC", "TALMOR.ANS"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(door.file(name)), readFile(onTheFirst.file(name)));
  }
  EXPECT_NE(readFile(door.file("TALMOR.ASC")).find(period + "  ANNA MARIA DE LA.CRUZ  875"),
            std::string::npos);
}

// A score file that the reset could not delete still looks like a missed first on the days
// after. The month is not entered again: the bulletins already end with its entry.
TEST_F(CatchUpRunWithBirthTimes, AMonthAlreadyWrittenIsNotWrittenAgain) {
  testing::setMode(door.file("MARPLEX.SCO"), 0444);
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", nextMonthOn("01")).status, 0);
  ASSERT_TRUE(testing::exists(door.file("MARPLEX.SCO")));
  const std::string plain = readFile(door.file("TALMOR.ASC"));
  const std::string ansi = readFile(door.file("TALMOR.ANS"));
  for (const char* day : {"02", "17"}) {
    SCOPED_TRACE(day);
    const auto late = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn(day));
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(readFile(door.file("TALMOR.ASC")), plain);
    EXPECT_EQ(readFile(door.file("TALMOR.ANS")), ansi);
    EXPECT_NE(late.reasons, "");
  }
}

// The run on the first entered the month but could not delete the score file: on the days
// after, the month is handled, and the data of the month now running stays.
TEST_F(CatchUpRunWithBirthTimes, AFirstThatRanIsNotRunAgain) {
  testing::setMode(door.file("MARPLEX.SCO"), 0444);
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", nextMonthOn("01")).status, 0);
  EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")),
            "MARPLEX " + thisMonthRecorded() + " handled TOKEN\n");
  writeFile(door.file("NEW.USR"), "new");
  writeFile(door.file("MARPLEX.INX"), "index");
  const auto before = door.snapshot();
  for (const char* day : {"02", "05", "28"}) {
    SCOPED_TRACE(day);
    const auto late = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn(day));
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.console, dateGateConsole);
    EXPECT_EQ(late.reasons, "talmor: no catch-up: .MARPLEX.MONTH in " + door.shownDirectory() +
                                " says the month " + thisMonthRecorded() +
                                " was handled; the run ends at the date gate\n");
    EXPECT_EQ(door.snapshot(), before);
  }
  for (const char* name : {"TALMOR.ASC", "TALMOR.ANS"}) {
    SCOPED_TRACE(name);
    const std::string& bytes = before.at(name);
    const auto first = bytes.find(thisMonthShown() + "  ");
    EXPECT_NE(first, std::string::npos);  // the month once in each bulletin
    EXPECT_EQ(bytes.find(thisMonthShown() + "  ", first + 1), std::string::npos);
  }
}

// The score file was empty on the first; a player took the lead in it the day after. The
// month without a champion is handled all the same: nothing is entered or deleted.
TEST_F(CatchUpRunWithBirthTimes, AFirstWithoutAChampionIsNotCaughtUp) {
  writeFile(door.file("MARPLEX.SCO"), "");
  const auto first = door.run("MARPLEX DOOR.CFG", nextMonthOn("01"));
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")),
            "MARPLEX " + thisMonthRecorded() + " handled TOKEN\n");
  {
    // The game writes its score file in place: its birth time stays.
    const std::string name = testing::hostPath(door.file("MARPLEX.SCO")).string();
    std::FILE* scores = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(scores, nullptr);
    std::fputs("Early Leader,12\r\n", scores);
    ASSERT_EQ(std::fclose(scores), 0);
  }
  writeFile(door.file("NEW.USR"), "new");
  const auto before = door.snapshot();
  const auto late = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("10"));
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.console, dateGateConsole);
  EXPECT_EQ(late.reasons, "talmor: no catch-up: .MARPLEX.MONTH in " + door.shownDirectory() +
                              " says the month " + thisMonthRecorded() +
                              " was handled; the run ends at the date gate\n");
  EXPECT_EQ(door.snapshot(), before);
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD\r\n");
}

// A door directory from before the record: a plain bulletin whose last entry is for the month
// that ended shows it handled; one whose last entry is older does not.
TEST_F(CatchUpRunWithBirthTimes, WithoutARecordTheBulletinsLastEntryCounts) {
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n        " + thisMonthShown() + "  ANNA  1\r\n\r\n");
  const auto before = door.snapshot();
  const auto late = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("05"));
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.console, dateGateConsole);
  EXPECT_EQ(late.reasons, "talmor: no catch-up: TALMOR.ASC already ends with the entry for " +
                              thisMonthShown() + "; the run ends at the date gate\n");
  EXPECT_EQ(door.snapshot(), before);

  // A record of an earlier month outweighs the bulletin: its month was the one handled last.
  writeFile(door.file(".MARPLEX.MONTH"),
            "MARPLEX " + lastMonthRecorded() + " handled 0123456789abcdef\n");
  testing::setMode(door.file(".MARPLEX.MONTH"), 0644);
  const auto recorded = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("05"));
  EXPECT_EQ(recorded.status, 0);
  EXPECT_EQ(recorded.reasons, "");
  EXPECT_NE(recorded.console.find(">> Catching up the missed 1st: " + thisMonthShown()),
            std::string::npos);
  EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")),
            "MARPLEX " + thisMonthRecorded() + " handled TOKEN\n");
}

TEST_F(CatchUpRun, AScoreFileCreatedThisMonthDoesNotRun) {
  const auto result = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, thisMonthOn("28"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, dateGateConsole);
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(door.directory.names(), untouched());
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD\r\n");
}

TEST_F(CatchUpRun, WithoutABirthTimeTheRunEndsAtTheDateGateAndSaysWhy) {
  testing::FaultySystemCalls calls;
  calls.failCall(1, 0, testing::Call::Statx);
  const auto result =
      door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("17"), calls);
  EXPECT_TRUE(calls.faultHit);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, dateGateConsole);
  EXPECT_EQ(result.reasons, "talmor: cannot catch up: no birth time for MARPLEX.SCO in " +
                                door.shownDirectory() +
                                " (the file system keeps no birth time); the run ends at the "
                                "date gate\n");
  EXPECT_EQ(door.directory.names(), untouched());
}

TEST_F(CatchUpRun, OnTheFirstTheRunIsAsWithoutIt) {
  testing::FaultySystemCalls calls;
  const auto result =
      door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, thisMonthOn("01"), calls);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), testing::Call::Statx), 0);
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
}

TEST_F(CatchUpRun, WithoutAScoreFileTheRunEndsAtTheDateGate) {
  testing::removeFile(door.file("MARPLEX.SCO"));
  const auto result = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("17"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, dateGateConsole);
  EXPECT_EQ(result.reasons, "");
}

}  // namespace
}  // namespace talmor
