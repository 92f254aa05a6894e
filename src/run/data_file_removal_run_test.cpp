// The monthly reset as complete runs carry it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "files/journal/rollback_journal.h"
#include "support/data_file_removal_run_fixture.h"
#include "support/faulty_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::DataFileRemoval;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

// The patterns name no game, so the other game's score file goes too, whatever its case: a
// reason line says so, and that each game needs a directory of its own. A score file of no
// game of the table is one more data file.
TEST_F(DataFileRemoval, TheOtherGamesScoreFileGoesWithAReasonLine) {
  const struct {
    const char* what;
    std::string tail;
    std::vector<std::string> files;
    std::string reasons;
  } cases[] = {
      {"Marplex run, Zendal's score file",
       "MARPLEX DOOR.CFG",
       {"zendal.sco", "A.USR"},
       "talmor: zendal.sco, the score file of Zendal Quiz, was deleted with this game's data "
       "files: each game needs a directory of its own\n"},
      {"Zendal run, Marplex's score file",
       "ZENDAL DOOR.CFG",
       {"ZENDAL.SCO"},
       "talmor: MARPLEX.SCO, the score file of Marplex Quiz, was deleted with this game's data "
       "files: each game needs a directory of its own\n"},
      {"a score file of no game", "MARPLEX DOOR.CFG", {"OTHER.SCO"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    for (const std::string& name : c.files) writeFile(fresh.file(name), "Zed,1\r\n");
    const auto result = fresh.run(c.tail, "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.reasons, c.reasons);
    EXPECT_EQ(fresh.directory.names(), (Names{c.tail[0] == 'M' ? ".MARPLEX.MONTH" : ".ZENDAL.MONTH",
                                              "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  }
}

TEST_F(DataFileRemoval, DeletesPatternByPatternInOrder) {
  for (const char* name : {"B.SAV", "A.INX", "B.USR", "A.USR"}) writeFile(door.file(name), "");
  testing::FaultySystemCalls calls;
  EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls).status, 0);
  Names unlinked;
  for (std::size_t i = 0; i < calls.calls.size(); ++i) {
    // Data files and the journal alike go by their names in the open directory.
    if (calls.calls[i] == testing::Call::Unlink && calls.paths[i] != rollbackJournalName) {
      unlinked.push_back(calls.paths[i]);
    }
  }
  EXPECT_EQ(unlinked, (Names{"A.USR", "B.USR", "MARPLEX.SCO", "A.INX", "B.SAV"}));
}

TEST_F(DataFileRemoval, AReadOnlyFileStopsItsPatternOnly) {
  for (const char* name : {"A.USR", "B.USR", "C.USR", "A.INX", "A.SAV"}) {
    writeFile(door.file(name), "");
  }
  testing::setMode(door.file("B.USR"), 0444);
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons,
            "talmor: B.USR was not deleted: read-only\n"
            "talmor: C.USR was not deleted: it comes after B.USR\n");
  EXPECT_EQ(door.directory.names(),
            (Names{".MARPLEX.MONTH", "B.USR", "C.USR", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
}

// The deletions reach the disk before the run ends: the directory is synced after the last
// one, and a sync that fails is said, with the status unchanged.
TEST_F(DataFileRemoval, TheDirectoryIsSyncedAfterTheLastDeletion) {
  for (const char* name : {"A.USR", "A.SAV"}) writeFile(door.file(name), "");
  testing::FaultySystemCalls clean;
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", clean).status, 0);
  const auto last = [&](testing::Call call) {
    return std::find(clean.calls.rbegin(), clean.calls.rend(), call) - clean.calls.rbegin();
  };
  EXPECT_LT(last(testing::Call::Fsync), last(testing::Call::Unlink));
  // The record of the month is written after it, and synced before its rename (the last: the
  // first marks the reset pending, before it).
  const auto rename =
      std::find(clean.calls.rbegin(), clean.calls.rend(), testing::Call::Rename).base() - 1;
  const auto fsyncs = std::count(clean.calls.begin(), rename, testing::Call::Fsync) - 1;

  SetUp();
  for (const char* name : {"A.USR", "A.SAV"}) writeFile(door.file(name), "");
  testing::FaultySystemCalls calls;
  calls.failCall(static_cast<std::size_t>(fsyncs), EIO, testing::Call::Fsync);
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons,
            "talmor: the deleted data files may come back after a power cut: their directory "
            "could not be synced (the device reported an I/O error)\n");
  EXPECT_EQ(door.directory.names(),
            (Names{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
}

TEST_F(DataFileRemoval, NoMatchesAtAllIsNoFailure) {
  writeFile(door.file("TALMOR.ASC"), "");
  testing::FaultySystemCalls calls;
  calls.failCall(2, EACCES, testing::Call::Unlink);  // after the journal's: the score file
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "talmor: MARPLEX.SCO was not deleted: access refused\n");
  EXPECT_TRUE(testing::exists(door.file("MARPLEX.SCO")));
}

}  // namespace
}  // namespace talmor
