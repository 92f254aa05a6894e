#include "files/file_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "host/system_calls.h"
#include "files/text_files.h"
#include "support/lock_holder.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::LockHolder;
using testing::LockKind;

class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(path, std::string(300, 'x')); }
  testing::TempDirectory dir;
  const std::string path = dir / "FILE.TXT";
};

TEST_F(FileLocksTest, EveryLockOfAnotherProgramIsSeen) {
  UnhonouredLock unhonoured;  // the holders are this user's: every lock is honoured
  const struct {
    LockKind kind;
    int forReading;
    int forWriting;
  } cases[] = {
      {LockKind::PosixWrite, EAGAIN, EAGAIN},     {LockKind::PosixRead, EAGAIN, EAGAIN},
      {LockKind::OfdWrite, EAGAIN, EAGAIN},       {LockKind::OfdRead, EAGAIN, EAGAIN},
      {LockKind::FlockExclusive, EAGAIN, EAGAIN}, {LockKind::FlockShared, 0, EAGAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::lockKindName(c.kind));
    LockHolder holder(path, c.kind);
    ASSERT_TRUE(holder.holding());
    const int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(checkLocksForReading(realSystemCalls(), fd, ::geteuid(), unhonoured), c.forReading);
    EXPECT_EQ(lockForWriting(realSystemCalls(), fd, ::geteuid(), unhonoured), c.forWriting);
    ::close(fd);
  }
  const int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_EQ(checkLocksForReading(realSystemCalls(), fd, ::geteuid(), unhonoured), 0);
  EXPECT_EQ(lockForWriting(realSystemCalls(), fd, ::geteuid(), unhonoured), 0);
  ::close(fd);
}

// Programs that honour locks see a file busy while it is appended to, and free once closed;
// the files of an append journal stay busy until the appends are made.
TEST_F(FileLocksTest, AFileIsLockedWhileItIsAppendedTo) {
  TextFiles files(realSystemCalls(), dir.path());
  files.openForAppending("FILE.TXT");
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).flock);
  files.writeLine("x");
  files.closeAllFiles();
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).flock);

  files.beginAppendJournal({"FILE.TXT"});
  files.openForAppending("FILE.TXT");
  files.writeLine("y");
  files.closeAllFiles();
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).flock);
  files.keepAppends();
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).flock);
}

}  // namespace
}  // namespace talmor
