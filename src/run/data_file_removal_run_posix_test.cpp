// The monthly reset beside what only a POSIX host has: symbolic links, names with control
// bytes, and other programs' POSIX locks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/data_file_removal_run_fixture.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::DataFileRemoval;
using testing::LockKind;
using testing::writeFile;
using Names = std::vector<std::string>;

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
            (Names{".HIDDEN.SAV", ".MARPLEX.MONTH", "A.USRX", "DOOR.CFG", "LINK.SCO", "MARPLEX.BAK",
                   "NOTES.TXT", "OLD.USR", "TALMOR.ANS", "TALMOR.ASC", "USR"}));
}

// A name's control bytes would forge lines and sequences in the system journal and on the
// terminal: a reason and the dry run's listing show them as \xHH.
TEST_F(DataFileRemoval, NamesOfLeftFilesAreShownVisibly) {
  const std::string escaped = "A\x1b[2J.USR";
  const std::string forged = "B\nforged: x.USR";
  writeFile(door.file(escaped), "");
  writeFile(door.file(forged), "");
  testing::setMode(door.file(escaped), 0444);
  const auto dry = door.runCommand({"-n", "marplex", "door.cfg"}, "04-01-1993");
  EXPECT_EQ(dry.status, 0);
  EXPECT_NE(dry.console.find("Leave:\r\n"
                             "  A\\x1b[2J.USR: read-only, which stops *.USR\r\n"
                             "  B\\x0aforged: x.USR: after A\\x1b[2J.USR, which stops *.USR\r\n"),
            std::string::npos)
      << dry.console;
  EXPECT_EQ(dry.reasons,
            "talmor: the dry run goes on without the lock of the door directory: it has no lock "
            "file .TALMOR.LCK yet\n"
            "talmor: A\\x1b[2J.USR would not be deleted: read-only\n"
            "talmor: B\\x0aforged: x.USR would not be deleted: it comes after A\\x1b[2J.USR\n");
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons,
            "talmor: A\\x1b[2J.USR was not deleted: read-only\n"
            "talmor: B\\x0aforged: x.USR was not deleted: it comes after A\\x1b[2J.USR\n");
  EXPECT_TRUE(testing::exists(door.file(escaped)));
  EXPECT_TRUE(testing::exists(door.file(forged)));
}

TEST_F(DataFileRemoval, AFileLockedByAnotherProgramStopsItsPatternOnly) {
  for (const LockKind kind : {LockKind::PosixWrite, LockKind::OfdWrite, LockKind::FlockShared}) {
    SCOPED_TRACE(testing::lockKindName(kind));
    SetUp();  // the bulletins as new: a second month in them would be a run of its own
    for (const char* name : {"A.USR", "B.USR", "C.USR", "ZENDAL.SCO", "A.SAV"}) {
      writeFile(door.file(name), "");
    }
    // Nothing granted to others: any lock on it counts.
    ASSERT_EQ(::chmod(door.file("ZENDAL.SCO").c_str(), 0600), 0);
    const testing::LockHolder holder(door.file("ZENDAL.SCO"), kind);
    ASSERT_TRUE(holder.holding());
    const auto result = run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(result.reasons, "talmor: ZENDAL.SCO was not deleted: locked by another program\n");
    EXPECT_EQ(door.directory.names(),
              (Names{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC", "ZENDAL.SCO"}));
    testing::removeFile(door.file("ZENDAL.SCO"));
  }
}

}  // namespace
}  // namespace talmor
