// A run stopped dead before each of its system calls, or cut off after its last, by a kill or
// by a power cut that loses what was not on stable storage yet, and then run again the same
// day: the door directory ends exactly as after one clean run, a stop after the stopped run had
// deleted the score file included (the record of the month says the reset is pending).
#include <cerrno>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

#include "files/journal/rollback_journal.h"
#include "files/text/text_files.h"
#include "support/catch_up_run_fixture.h"
#include "support/crashing_system_calls.h"
#include "support/record_token.h"
#include "support/renumbered_devices.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::CrashingSystemCalls;
using testing::DoorScenario;
using testing::PowerCut;
using testing::RunHarness;
using testing::Snapshot;
using testing::writeFile;

const std::vector<std::string> dataFiles{"A.USR",      "b.usr", "MARPLEX.SCO",
                                         "ZENDAL.SCO", "A.INX", "A.SAV"};

class CrashTest : public ::testing::TestWithParam<std::tuple<int, PowerCut>> {};

// The real calls, but the record of the month is never put in place: each rename onto it
// fails, as on a disk that is failing.
class RecordRefused final : public testing::ForwardingSystemCalls {
 public:
  RecordRefused() : ForwardingSystemCalls(realSystemCalls()) {}

 private:
  bool admits(testing::Call call, const std::string& path, std::size_t*) override {
    if (call != testing::Call::Rename || !path.ends_with(".MARPLEX.MONTH")) return true;
    errno = EIO;
    return false;
  }
};

// How the run is met: its door as it is, every device number changed by a reboot before the
// next run, or the record of the month refused to both runs.
enum class Setting { AsItIs, Renumbered, RecordRefused };

// Stops the run at each call, and after its last, cuts it off as `cut` says, and checks the
// next run.
void checkEveryStop(const DoorScenario& scenario, PowerCut cut, Setting setting) {
  RecordRefused refused;
  SystemCalls& system = setting == Setting::RecordRefused ? refused : realSystemCalls();
  RunHarness clean;
  writeDoorScenario(clean, scenario, dataFiles);
  Snapshot before = clean.snapshot();
  CrashingSystemCalls counted(clean.directory.path(), 0, system);
  ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
  const Snapshot after = clean.snapshot();
  ASSERT_EQ(after.count(".MARPLEX.MONTH"), setting == Setting::RecordRefused ? 0u : 1u);

  std::size_t points = 0;
  std::size_t dataFilesLeft = 0;
  // The last stop is never reached: the run ends, and is cut off after its last call.
  for (std::size_t stop = 1; stop <= counted.calls + 1; ++stop) {
    RunHarness door;
    writeDoorScenario(door, scenario, dataFiles);
    CrashingSystemCalls calls(door.directory.path(), stop, system);
    if (stop <= counted.calls) {
      EXPECT_THROW(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls), testing::Killed);
    } else {
      EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls).status, 0);
      EXPECT_EQ(calls.calls, counted.calls);
    }
    if (!calls.endProgram(cut) && cut != PowerCut::NothingLost) continue;  // as a plain kill
    SCOPED_TRACE(stop <= counted.calls ? "stopped before call " + std::to_string(stop)
                                       : std::string("cut off after the last call"));
    ++points;
    testing::RenumberedDevices rebooted(0x10000);
    const auto rerun = setting == Setting::Renumbered
                           ? door.run("MARPLEX DOOR.CFG", "04-01-1993", rebooted)
                           : door.run("MARPLEX DOOR.CFG", "04-01-1993", system);
    EXPECT_EQ(rerun.status, 0) << rerun.reasons << rerun.console;
    if (testing::dataFilesLeftOver(door.snapshot(), after, before, dataFiles)) {
      ++dataFilesLeft;
    }
  }
  const char* settingNames[] = {"", ", devices renumbered", ", the record refused"};
  std::printf("%s, %s%s: %zu stop points, %zu of them after the score file went\n", scenario.what,
              testing::powerCutName(cut), settingNames[static_cast<int>(setting)], points,
              dataFilesLeft);
  EXPECT_GT(points, cut == PowerCut::NothingLost ? 50u : 0u);
  // A kill after the bulletins leaves the reset pending, and the next run finishes it. Without
  // the record, what a kill during the reset left stays, as the run's reason line warned.
  if (setting != Setting::RecordRefused) {
    EXPECT_EQ(dataFilesLeft, 0u);
  }
}

TEST_P(CrashTest, TheNextRunEndsAsOneCleanRun) {
  checkEveryStop(testing::doorScenarios()[static_cast<std::size_t>(std::get<0>(GetParam()))],
                 std::get<1>(GetParam()), Setting::AsItIs);
}

// A reboot between the cut and the next run numbers the file system anew: the journal names
// the bulletins by their inodes on its own file system, and the next run ends the same.
TEST_P(CrashTest, AfterTheDevicesAreRenumberedTheNextRunEndsAsOneCleanRun) {
  checkEveryStop(testing::doorScenarios()[static_cast<std::size_t>(std::get<0>(GetParam()))],
                 std::get<1>(GetParam()), Setting::Renumbered);
}

// Without the record marking the reset pending, the journal is all that can take back the
// bulletins, and its removal is synced before the reset: the next run ends the same.
TEST_P(CrashTest, WhenTheRecordCannotBeWrittenTheNextRunEndsAsOneCleanRun) {
  checkEveryStop(testing::doorScenarios()[static_cast<std::size_t>(std::get<0>(GetParam()))],
                 std::get<1>(GetParam()), Setting::RecordRefused);
}

// The run after one that stopped dead puts the bulletins back first, whatever the day, and
// says so on standard error.
TEST(Recovery, ABulletinJournalLeftBehindIsRolledBackOnAnyDay) {
  const std::string dayMessage = testing::bannerBytes() +
                                 ">> Extract Configuration File Info\r\n"
                                 ">> Check for 1st of the month\r\n"
                                 "\r\n    Only runs on 1st of the month !\r\n";
  RunHarness door;
  writeDoorScenario(door, testing::doorScenarios()[0], dataFiles);
  const Snapshot before = door.snapshot();
  {
    TextFiles stopped(realSystemCalls(), door.directory.path());
    stopped.beginAppendJournal({"TALMOR.ASC", "TALMOR.ANS"});
    stopped.openForAppending("TALMOR.ASC");
    stopped.writeLine("HALF");
    stopped.writeAppends();  // stopped before the journal goes
  }
  ASSERT_NE(door.snapshot(), before);
  const struct {
    const char* what;
    std::string reasons;
  } journals[] = {
      {"left while the plain bulletin was written",
       "talmor: a run was cut off while it wrote the bulletins: they are put back as they were "
       "before it\n"},
      {"cut short",
       "talmor: a run was cut off before it changed the bulletins: its unfinished "
       "journal .TALMOR.JNL is removed\n"},
  };
  for (const auto& journal : journals) {
    SCOPED_TRACE(journal.what);
    if (journal.what == journals[1].what) {
      writeFile(door.file(rollbackJournalName), "TALMOR ROLLBACK JOUR");
    }
    const auto result = door.run("MARPLEX DOOR.CFG", "04-02-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, dayMessage);
    EXPECT_NE(result.reasons.find(journal.reasons), std::string::npos) << result.reasons;
    EXPECT_EQ(door.snapshot(), before);
  }
}

// A run killed once both bulletins hold the month, at any call up to the record of the month
// handled, with or without a record from the month before: the next run on the first, and a
// catch-up on a later day, finish the reset and record the month, and the bulletins hold the
// month once. From the record that marks the reset pending on, neither reads the score file
// nor touches the bulletins.
TEST(ResetPendingWithBirthTimes, AKillAfterTheBulletinsIsFinishedOnTheFirstAndByACatchUp) {
  ASSERT_TRUE(testing::birthTimesKept()) << testing::noBirthTimes;
  const std::string first = testing::nextMonthOn("01");
  const std::string month = testing::thisMonthRecorded();
  const std::string handled = "MARPLEX " + month + " handled TOKEN\n";
  const std::string pending = "MARPLEX " + month + " pending TOKEN\n";
  const struct {
    const char* what;
    std::optional<std::string> record;  // before the run
  } cases[] = {
      {"first use, no record", std::nullopt},
      {"a record of the month before",
       "MARPLEX " + testing::lastMonthRecorded() + " handled 0123456789abcdef\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prepare = [&](RunHarness& door) {
      writeDoorScenario(door, testing::doorScenarios()[0], dataFiles);
      if (c.record) {
        writeFile(door.file(".MARPLEX.MONTH"), *c.record);
        testing::setMode(door.file(".MARPLEX.MONTH"), 0644);
      }
    };
    RunHarness clean;
    prepare(clean);
    CrashingSystemCalls counted(clean.directory.path(), 0);
    ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", first, counted).status, 0);
    const Snapshot after = clean.snapshot();
    ASSERT_EQ(after.at(".MARPLEX.MONTH"), handled);

    std::size_t points = 0;
    std::size_t pendingPoints = 0;
    for (std::size_t stop = 1; stop <= counted.calls; ++stop) {
      for (const bool catchUp : {false, true}) {
        RunHarness door;
        prepare(door);
        CrashingSystemCalls calls(door.directory.path(), stop);
        EXPECT_THROW(door.run("MARPLEX DOOR.CFG", first, calls), testing::Killed);
        calls.endProgram(PowerCut::NothingLost);
        const Snapshot killed = door.snapshot();
        // Only the kills after both bulletins hold the month and before it is recorded.
        if (killed.at("TALMOR.ASC") != after.at("TALMOR.ASC") || killed.count("TALMOR.ANS") == 0 ||
            killed.at("TALMOR.ANS") != after.at("TALMOR.ANS") ||
            (killed.count(".MARPLEX.MONTH") != 0 && killed.at(".MARPLEX.MONTH") == handled)) {
          continue;
        }
        SCOPED_TRACE("stopped before call " + std::to_string(stop) +
                     (catchUp ? ", then a catch-up" : ", then a run on the first"));
        const bool wasPending =
            killed.count(".MARPLEX.MONTH") != 0 && killed.at(".MARPLEX.MONTH") == pending;
        if (!catchUp) ++points;
        if (!catchUp && wasPending) ++pendingPoints;
        const auto rerun = catchUp ? door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"},
                                                     testing::nextMonthOn("09"))
                                   : door.run("MARPLEX DOOR.CFG", first);
        EXPECT_EQ(rerun.status, 0);
        EXPECT_EQ(door.snapshot(), after);
        const std::string finished = "talmor: .MARPLEX.MONTH in " + door.shownDirectory() +
                                     " says a run wrote the month " + month +
                                     " into the bulletins and was cut off before its reset "
                                     "ended: the reset is finished now and the bulletins are "
                                     "left as they are\n";
        if (wasPending) {
          EXPECT_NE(rerun.reasons.find(finished), std::string::npos) << rerun.reasons;
          EXPECT_EQ(rerun.console.find(">> Extracting this month's HiScore"), std::string::npos);
          EXPECT_EQ(rerun.console.find(">> Writing Hall of Fame bulletins"), std::string::npos);
          EXPECT_NE(rerun.console.find(">> Removing old files"), std::string::npos);
        }
      }
    }
    std::printf("%s: %zu kill points after the bulletins, %zu of them with the reset pending\n",
                c.what, points, pendingPoints);
    EXPECT_GT(points, 10u);
    EXPECT_GT(pendingPoints, 5u);
  }
}

// A journal hidden by a run killed just before it removed it, and put back after the month
// was finished: it guarded appends that were kept, and the record of the month written since
// says so. It is removed, nothing is put back, and the next month is entered as usual.
TEST(ResetPending, AJournalPutBackAfterItsMonthWasFinishedIsOutdated) {
  const auto prepare = [](RunHarness& door) {
    writeDoorScenario(door, testing::doorScenarios()[0], dataFiles);
  };
  RunHarness clean;
  prepare(clean);
  CrashingSystemCalls counted(clean.directory.path(), 0);
  ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
  const Snapshot march = clean.snapshot();
  // The last kill that leaves the journal: just before its removal.
  std::size_t last = 0;
  for (std::size_t stop = 1; stop <= counted.calls; ++stop) {
    RunHarness door;
    prepare(door);
    CrashingSystemCalls calls(door.directory.path(), stop);
    EXPECT_THROW(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls), testing::Killed);
    calls.endProgram(PowerCut::NothingLost);
    if (testing::exists(door.file(rollbackJournalName))) last = stop;
  }
  ASSERT_GT(last, 0u);
  RunHarness door;
  prepare(door);
  CrashingSystemCalls calls(door.directory.path(), last);
  EXPECT_THROW(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls), testing::Killed);
  calls.endProgram(PowerCut::NothingLost);
  EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")), "MARPLEX 1993-03 pending TOKEN\n");
  const std::string journal = testing::readFile(door.file(rollbackJournalName));
  testing::removeFile(door.file(rollbackJournalName));  // hidden by another account
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
  EXPECT_EQ(door.snapshot(), march);
  writeFile(door.file(rollbackJournalName), journal);  // and put back
  testing::setMode(door.file(rollbackJournalName), 0600);

  writeFile(door.file("MARPLEX.SCO"), "Bob Brown,700\r\n");
  const auto april = door.run("MARPLEX DOOR.CFG", "05-01-1993");
  EXPECT_EQ(april.status, 0);
  EXPECT_EQ(april.reasons,
            "talmor: the journal .TALMOR.JNL in " + door.shownDirectory() +
                " is older than the record of the month (the record .MARPLEX.MONTH was written "
                "since: 1993-03, handled, not none): it is removed and nothing is put back\n");
  EXPECT_FALSE(testing::exists(door.file(rollbackJournalName)));
  const std::string aprilLine = "                              04/93  BOB BROWN  700\r\n";
  EXPECT_EQ(testing::readFile(door.file("TALMOR.ASC")), march.at("TALMOR.ASC") + aprilLine);
  EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")), "MARPLEX 1993-04 handled TOKEN\n");
}

// A kill at a close, which a destructor may make, is recorded there and not thrown: the close
// and every later call fail as after the kill, and the run ends as killed once it returns. A
// kill at any other call is thrown at it.
TEST(KilledAtAClose, EveryLaterCallFailsAndTheRunEndsAsKilled) {
  testing::TempDirectory directory;
  const std::string path = directory / "FILE";
  CrashingSystemCalls calls(directory.path(), 2);
  {
    const FileDescriptor file(calls,
                              calls.open(path, open_flag::writeOnly | open_flag::create, 0600));
    ASSERT_TRUE(file.isOpen());
  }
  EXPECT_TRUE(calls.stopped);
  errno = 0;
  EXPECT_EQ(calls.open(path, open_flag::readOnly, 0), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(calls.unlink(path), -1);
  errno = 0;
  EXPECT_EQ(calls.close(-1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(calls.calls, 2u);
  EXPECT_THROW(testing::endIfKilled(calls), testing::Killed);
  EXPECT_NO_THROW(testing::endIfKilled(realSystemCalls()));
  calls.endProgram(PowerCut::NothingLost);  // and the descriptor the kill left open goes
  EXPECT_TRUE(testing::exists(path));

  CrashingSystemCalls opening(directory.path(), 1);
  EXPECT_THROW(opening.open(path, open_flag::readOnly, 0), testing::Killed);
  EXPECT_TRUE(opening.stopped);
}

std::string stopName(const ::testing::TestParamInfo<std::tuple<int, PowerCut>>& stop) {
  const char* cutNames[] = {"Kill", "PowerCutLosingAll", "PowerCutLosingWrites",
                            "PowerCutUndoingEntries", "PowerCutHalvingTheLastWrite"};
  const char* scenarioNames[] = {"BulletinsPresent_", "NoBulletins_", "SauceRecord_"};
  return std::string(scenarioNames[std::get<0>(stop.param)]) +
         cutNames[static_cast<int>(std::get<1>(stop.param))];
}

INSTANTIATE_TEST_SUITE_P(
    EveryStop, CrashTest,
    ::testing::Combine(::testing::Values(0, 1, 2),
                       ::testing::Values(PowerCut::NothingLost, PowerCut::UnsyncedLost,
                                         PowerCut::WritesLost, PowerCut::EntriesUndone,
                                         PowerCut::LastWriteCut)),
    stopName);

}  // namespace
}  // namespace talmor
