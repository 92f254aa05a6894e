/*
 * Checks the two parsers on fixed lines, then the whole search against locks that the kernel
 * really holds. The parser tests need no /proc, while the last one needs a Linux host that lists
 * locks there. It first looks for another process's shared lock, then for none, then for an
 * exclusive lock of its own.
 */
#include "host/lock_holders_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/lock_holder.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

TEST(ListedLocks, LinesOfProcLocksAndOfFdinfoAreRead) {
  ListedLock lock;
  ASSERT_TRUE(parseListedLock("1: FLOCK  ADVISORY  WRITE 4711 00:2a:5308417 0 EOF", lock));
  EXPECT_EQ(lock.kind, HeldLock::Kind::Flock);
  EXPECT_TRUE(lock.write);
  EXPECT_EQ(lock.deviceMajor, 0u);
  EXPECT_EQ(lock.deviceMinor, 0x2au);
  EXPECT_EQ(lock.inode, 5308417u);
  // The leading tab is what remains of an fdinfo line once "lock:" is cut off.
  ASSERT_TRUE(parseListedLock("\t2: OFDLCK ADVISORY  READ -1 fe:01:12 100 149", lock));
  EXPECT_EQ(lock.kind, HeldLock::Kind::Ofd);
  EXPECT_FALSE(lock.write);
  EXPECT_EQ(lock.deviceMajor, 0xfeu);
  ASSERT_TRUE(parseListedLock("3: POSIX  ADVISORY  READ 12 08:01:7 0 EOF", lock));
  EXPECT_EQ(lock.kind, HeldLock::Kind::Posix);
  EXPECT_FALSE(parseListedLock("1: -> FLOCK  ADVISORY  WRITE 4712 00:2a:5308417 0 EOF", lock));
  EXPECT_FALSE(parseListedLock("4: LEASE  ACTIVE    READ 9 00:2a:5 0 EOF", lock));
  // The file field has no inode part, so its second colon is missing.
  EXPECT_FALSE(parseListedLock("5: FLOCK  ADVISORY  WRITE 9 00:2a 0 EOF", lock));
}

TEST(ListedLocks, AMountsDeviceIsFoundByItsId) {
  const std::string info =
      "22 1 0:21 / / rw,relatime shared:1 - btrfs /dev/vda1 rw\n"
      "35 22 0:48 / /home rw,relatime shared:2 - btrfs /dev/vda1 rw,subvol=/home\n";
  // Neither expected number is 9, so a value left unset would show.
  unsigned major = 9;
  unsigned minor = 9;
  ASSERT_TRUE(mountDevice(info, "35", major, minor));
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(minor, 48u);
  // "3" begins the id "35" but is not equal to it; ids are compared whole.
  EXPECT_FALSE(mountDevice(info, "3", major, minor));
}

// The holders of real locks, by their descriptors: the process that holds it, whether or not
// it took it.
TEST(ListedLocks, TheHoldersOfARealLockAreFound) {
  testing::TempDirectory dir;
  const std::string path = dir / "FILE";
  testing::writeFile(path, "x");
  for (const bool outlived : {false, true}) {
    SCOPED_TRACE(outlived ? "outlived" : "the locker");
    testing::LockHolder holder(path, testing::LockKind::FlockShared,
                               testing::HolderOptions{.user = std::nullopt, .outlived = outlived});
    // The lock must be in place before the list is read, or the count below could be 0.
    ASSERT_TRUE(holder.holding());
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<HeldLock> locks;
    ASSERT_EQ(listLocksOnFile(fd, locks), 0);
    ::close(fd);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].kind, HeldLock::Kind::Flock);
    EXPECT_FALSE(locks[0].write);
    ASSERT_EQ(locks[0].holders.size(), 1u);
    EXPECT_EQ(locks[0].holders[0].process, holder.process());
    // No other user was asked for, so the holder runs as this one.
    EXPECT_EQ(locks[0].holders[0].user, ::geteuid());
    EXPECT_FALSE(locks[0].holders[0].thisProcess);
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<HeldLock> locks;
  ASSERT_EQ(listLocksOnFile(fd, locks), 0);
  // Also shows that the entries of an earlier holder do not linger.
  EXPECT_TRUE(locks.empty());
  // This waits if another description still holds a lock on the file, so the empty list above
  // matters.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // the run's own
  ASSERT_EQ(listLocksOnFile(fd, locks), 0);
  ASSERT_EQ(locks.size(), 1u);
  ASSERT_EQ(locks[0].holders.size(), 1u);
  EXPECT_TRUE(locks[0].holders[0].thisProcess);
  ::close(fd);
}

}  // namespace
}  // namespace talmor
