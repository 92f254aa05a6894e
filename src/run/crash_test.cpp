// A run stopped dead before each of its system calls, by a kill or by a power cut that loses
// what was not on stable storage yet, and then run again the same day: the door directory
// ends exactly as after one clean run. The one exception is a stop after the stopped run had
// deleted the score file: the next run finds no champion, so the data files the stopped run
// had not reached yet stay.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <tuple>

#include "files/rollback_journal.h"
#include "files/text_files.h"
#include "support/crashing_system_calls.h"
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

TEST_P(CrashTest, TheNextRunEndsAsOneCleanRun) {
  const DoorScenario& scenario =
      testing::doorScenarios()[static_cast<std::size_t>(std::get<0>(GetParam()))];
  const PowerCut cut = std::get<1>(GetParam());
  RunHarness clean;
  writeDoorScenario(clean, scenario, dataFiles);
  Snapshot before = clean.snapshot();
  CrashingSystemCalls counted(clean.directory.path(), 0);
  ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
  const Snapshot after = clean.snapshot();

  std::size_t points = 0;
  std::size_t dataFilesLeft = 0;
  for (std::size_t stop = 1; stop <= counted.calls; ++stop) {
    RunHarness door;
    writeDoorScenario(door, scenario, dataFiles);
    CrashingSystemCalls calls(door.directory.path(), stop);
    EXPECT_THROW(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls), testing::Killed);
    if (!calls.endProgram(cut) && cut != PowerCut::NothingLost) continue;  // as a plain kill
    SCOPED_TRACE("stopped before call " + std::to_string(stop));
    ++points;
    EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
    if (testing::dataFilesLeftOver(door.snapshot(), after, before, dataFiles)) {
      ++dataFilesLeft;
    }
  }
  std::printf("%s, %s: %zu stop points, %zu of them after the score file went\n", scenario.what,
              testing::powerCutName(cut), points, dataFilesLeft);
  EXPECT_GT(points, cut == PowerCut::NothingLost ? 50u : 0u);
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
    stopped.closeAllFiles();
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
