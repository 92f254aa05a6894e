#include "host/lock_list_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/temp_directory.h"

namespace talmor {
namespace {

TEST(LockListDevice, AMountsDeviceIsFoundByItsId) {
  const std::string info =
      "22 1 0:21 / / rw,relatime shared:1 - btrfs /dev/vda1 rw\n"
      "35 22 0:48 / /home rw,relatime shared:2 - btrfs /dev/vda1 rw,subvol=/home\n";
  unsigned major = 9;
  unsigned minor = 9;
  ASSERT_TRUE(mountDevice(info, "35", major, minor));
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(minor, 48u);
  EXPECT_FALSE(mountDevice(info, "3", major, minor));
  EXPECT_FALSE(mountDevice("", "22", major, minor));
  EXPECT_FALSE(mountDevice("22 1 021 / / rw - ext4 /dev/vda1 rw\n", "22", major, minor));
}

// The device learnt names the file as /proc/locks does: the line of a real flock of this
// process's on a file of the scratch directory. Where this process cannot see the mount of
// its scratch directory (a chroot), it says so rather than give another device.
TEST(LockListDevice, NamesAFileAsTheListOfLocksDoes) {
  testing::TempDirectory dir;
  const std::string path = dir / "FILE";
  testing::writeFile(path, "x");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  unsigned major = 0;
  unsigned minor = 0;
  const int result = lockListDeviceOf(fd, major, minor);
  const int error = errno;
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  std::ifstream list("/proc/locks");
  std::stringstream text;
  text << list.rdbuf();
  ::close(fd);
  if (result != 0) {
    EXPECT_EQ(error, ENOENT);
    return;
  }
  char named[64];
  std::snprintf(named, sizeof named, " %d %02x:%02x:%llu ", static_cast<int>(::getpid()), major,
                minor, static_cast<unsigned long long>(info.st_ino));
  EXPECT_NE(text.str().find(named), std::string::npos) << named << "\n" << text.str();
}

}  // namespace
}  // namespace talmor
