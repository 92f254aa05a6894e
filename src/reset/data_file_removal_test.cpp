// The monthly reset as complete runs carry it out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/faulty_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

class DataFileRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    door.writeExampleDoor();
    writeFile(door.file("TALMOR.ASC"), "");
    writeFile(door.file("TALMOR.ANS"), "");
  }
  testing::RunResult run() { return door.run("MARPLEX DOOR.CFG", "04-01-1993"); }
  RunHarness door;
};

TEST_F(DataFileRemoval, DeletesTheFourKindsAndNothingElse) {
  for (const char* name : {"PLAYER1.USR", "player2.usr", "ZENDAL.SCO", "Game.Inx", "A.SAV",
                           "x.y.sav", "NOTES.TXT", "USR", "A.USRX", "MARPLEX.BAK", ".HIDDEN.SAV"}) {
    writeFile(door.file(name), name);
  }
  testing::makeDirectory(door.file("OLD.USR"));
  ASSERT_EQ(::symlink("NOTES.TXT", door.file("LINK.SCO").c_str()), 0);
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(door.directory.names(),
            (Names{".HIDDEN.SAV", "A.USRX", "DOOR.CFG", "LINK.SCO", "MARPLEX.BAK", "NOTES.TXT",
                   "OLD.USR", "TALMOR.ANS", "TALMOR.ASC", "USR"}));
}

TEST_F(DataFileRemoval, DeletesPatternByPatternInOrder) {
  for (const char* name : {"B.SAV", "A.INX", "B.USR", "A.USR"}) writeFile(door.file(name), "");
  testing::FaultySystemCalls calls;
  EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls).status, 0);
  Names unlinked;
  for (std::size_t i = 0; i < calls.calls.size(); ++i) {
    // Data files go by their names in the open directory; the journal by its path.
    if (calls.calls[i] == testing::Call::Unlink && calls.paths[i].front() != '/') {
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
  EXPECT_EQ(door.directory.names(),
            (Names{"B.USR", "C.USR", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
}

TEST_F(DataFileRemoval, NoMatchesAtAllIsNoFailure) {
  writeFile(door.file("TALMOR.ASC"), "");
  testing::FaultySystemCalls calls;
  calls.failCall(2, EACCES, testing::Call::Unlink);  // after the journal's: the score file
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_TRUE(testing::exists(door.file("MARPLEX.SCO")));
}

}  // namespace
}  // namespace talmor
