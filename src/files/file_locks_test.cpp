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

namespace talmor {
namespace {

HeldLock lockOf(HeldLock::Kind kind, bool write, std::vector<HeldLock::Holder> holders) {
  HeldLock lock;
  lock.kind = kind;
  lock.write = write;
  lock.holders = std::move(holders);
  return lock;
}

// A run acting as user 1000: write locks always stand in its way; read locks and flocks only
// of its user or of root; its own locks never; a shared flock only in a writer's way.
TEST(JudgeLocks, WriteLocksAlwaysReadLocksAndFlocksByTheirHolders) {
  using Kind = HeldLock::Kind;
  const HeldLock::Holder stranger{1001, 4711, false};
  const HeldLock::Holder runsUser{1000, 4712, false};
  const HeldLock::Holder root{0, 1, false};
  const HeldLock::Holder itself{1000, 99, true};
  const struct {
    const char* what;
    HeldLock lock;
    int forReading;
    int forWriting;
    const char* words;  // of the lock not honoured
  } cases[] = {
      {"POSIX write, stranger", lockOf(Kind::Posix, true, {stranger}), EAGAIN, EAGAIN, ""},
      {"OFD write, unseen", lockOf(Kind::Ofd, true, {}), EAGAIN, EAGAIN, ""},
      {"POSIX read, stranger", lockOf(Kind::Posix, false, {stranger}), 0, 0,
       "a POSIX read lock of user 1001 (process 4711)"},
      {"OFD read, unseen", lockOf(Kind::Ofd, false, {}), 0, 0,
       "an OFD read lock whose holder cannot be seen"},
      {"OFD read, run's user", lockOf(Kind::Ofd, false, {runsUser}), EAGAIN, EAGAIN, ""},
      {"exclusive flock, root and stranger", lockOf(Kind::Flock, true, {stranger, root}), EAGAIN,
       EAGAIN, ""},
      {"exclusive flock, stranger", lockOf(Kind::Flock, true, {stranger}), 0, 0,
       "an exclusive flock of user 1001 (process 4711)"},
      {"shared flock, root", lockOf(Kind::Flock, false, {root}), 0, EAGAIN, ""},
      {"shared flock, stranger", lockOf(Kind::Flock, false, {stranger}), 0, 0,
       "a shared flock of user 1001 (process 4711)"},
      {"the run's own", lockOf(Kind::Flock, true, {itself}), 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UnhonouredLock reading;
    EXPECT_EQ(judgeLocks({c.lock}, 1000, false, reading), c.forReading);
    UnhonouredLock writing;
    EXPECT_EQ(judgeLocks({c.lock}, 1000, true, writing), c.forWriting);
    EXPECT_EQ(writing.words, c.words);
  }
  // A write lock among others not honoured stands in the way all the same.
  UnhonouredLock both;
  EXPECT_EQ(judgeLocks({lockOf(Kind::Flock, false, {stranger}), lockOf(Kind::Posix, true, {})},
                       1000, true, both),
            EAGAIN);
}

}  // namespace
}  // namespace talmor
