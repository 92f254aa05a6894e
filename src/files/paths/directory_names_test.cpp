#include "files/paths/directory_names.h"

#include <gtest/gtest.h>

#include "support/directory_names_fixture.h"
#include "support/failures.h"

namespace talmor {
namespace {

using testing::Call;
using testing::DirectoryNamesTest;
using testing::failureOf;

// Before the directory is read, a name found as spelt is asked of the system once; a name
// missing as spelt reads the directory, whose names then answer every later lookup there.
TEST_F(DirectoryNamesTest, ADirectoryIsReadOnceForAllItsLookups) {
  EXPECT_EQ(names.entryFor(dir.path(), "EXACT.TXT"), "EXACT.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "EXACT.TXT"), "EXACT.TXT");
  EXPECT_EQ(calls.calls, (std::vector<Call>{Call::Lstat}));

  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), "door.cfg");
  EXPECT_EQ(names.entryFor(dir.path(), "TWIN.TXT"), "Twin.txt");  // the first in byte order
  EXPECT_EQ(names.entryFor(dir.path(), "EXACT.TXT"), "EXACT.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "NEW.TXT"), std::nullopt);
  EXPECT_EQ(calls.calls, (std::vector<Call>{Call::Lstat, Call::Lstat, Call::List}));
  EXPECT_EQ(failureOf([&] { names.entryFor(dir.path(), std::string(300, 'N')); }),
            failure::BadFileName);
}

// A name created or removed before the directory is read is remembered as spelt, or forgotten.
TEST_F(DirectoryNamesTest, ChangesBeforeTheDirectoryIsRead) {
  names.created(dir / "NEW.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "NEW.TXT"), "NEW.TXT");
  EXPECT_TRUE(calls.calls.empty());
  names.removed(dir / "NEW.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "NEW.TXT"), std::nullopt);
  EXPECT_EQ(calls.calls, (std::vector<Call>{Call::Lstat, Call::List}));
}

// The run's own user is trusted from the start, before any door directory is opened: a record
// of the month or a journal read before then is judged by who the run is, whoever that is.
TEST(DirectoryNamesUser, IsTheRunsOwnFromTheStartAndAtTheDoor) {
  testing::FaultySystemCalls calls;
  calls.effectiveUserAs = 4242;
  DirectoryNames names(calls);
  EXPECT_EQ(names.trustedUser(), 4242u);
  calls.effectiveUserAs = 4343;  // a switch of identity made before the door is opened
  testing::TempDirectory door;
  EXPECT_EQ(names.openDoor(door.path()), 0);
  EXPECT_EQ(names.trustedUser(), 4343u);
}

TEST_F(DirectoryNamesTest, ADirectoryThatCannotBeReadAnswersNothing) {
  calls.failCall(1, EACCES, Call::List);
  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), std::nullopt);
  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), "door.cfg");  // read on the next lookup
}

}  // namespace
}  // namespace talmor
