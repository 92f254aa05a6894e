// Faults that Linux makes for real: a disk that fills up while a bulletin is written, and a
// disk mounted read-only. They need a tmpfs of their own, so they are listed only where the
// build, when it was configured, could mount one (root, outside a restricting container).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    mountPoint_ = door.file("small-disk");
    testing::makeDirectory(mountPoint_);
    ASSERT_EQ(::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
        << "cannot mount a tmpfs here (" << std::strerror(errno)
        << "), as the build found it could when it was configured: needs root with the right "
           "to mount";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  std::string onDisk(const std::string& name) const { return mountPoint_ + "/" + name; }

  testing::RunResult run() {
    return door.run("MARPLEX DOOR.CFG", "04-01-1993", {.currentDirectory = mountPoint_});
  }

  void writeDoor() {
    writeFile(onDisk("DOOR.CFG"), "1\r\nHarbour Light BBS\r\n3\r\n4\r\n5\r\n");
    writeFile(onDisk("MARPLEX.SCO"), "Anna,875\r\n");
    writeFile(onDisk("A.USR"), "u");
  }

  // Fills what is left of the disk.
  void fillDisk() {
    std::ofstream filler(onDisk("FILLER.BIN"), std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
    filler.clear();
    while (filler.put('f') && filler.flush()) {
    }
  }

  RunHarness door;
  std::string mountPoint_;
  bool mounted_ = false;
};

std::string reportPrefix(const std::string& console) {
  const auto start = console.find("\r\n", console.find(">> Writing Hall of Fame bulletins")) + 2;
  return console.substr(start, console.find(" at address") - start);
}

TEST_F(SmallDisk, AFullDiskLeavesBothBulletinsAsTheyWere) {
  writeDoor();
  // The plain bulletin's entry fits in the room its last page has left; the ANSI bulletin
  // fills its page, so its entry needs a page the disk no longer has.
  const std::string plain = "OLD PLAIN\r\n\x1a";
  const std::string ansi(4096, 'a');
  writeFile(onDisk("TALMOR.ASC"), plain);
  writeFile(onDisk("TALMOR.ANS"), ansi);
  fillDisk();
  const auto result = run();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(reportPrefix(result.console), "\r\nDisk full in line 150 of module TALMOR  ");
  EXPECT_EQ(readFile(onDisk("TALMOR.ASC")), plain);
  EXPECT_EQ(readFile(onDisk("TALMOR.ANS")), ansi);
  EXPECT_EQ(readFile(onDisk("A.USR")), "u");
  EXPECT_EQ(readFile(onDisk("MARPLEX.SCO")), "Anna,875\r\n");
}

// The log on a disk that is full, the door on another: the log is not written, which the run
// says once, and the run does all its work as without the log.
TEST_F(SmallDisk, AFullDiskUnderTheLogLeavesTheRunAsItWas) {
  door.writeExampleDoor();
  writeFile(door.file("A.USR"), "u");
  fillDisk();
  const auto result =
      door.runCommand({"--log=small-disk/talmor.log", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons,
            "talmor: the log is not written: cannot append to small-disk/talmor.log in " +
                door.shownDirectory() + ": the disk is full; the rest of the run is not logged\n");
  EXPECT_EQ(readFile(onDisk("talmor.log")), "");
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")),
            std::string(32, ' ') + "Harbour Light BBS\r\n" + std::string(27, ' ') +
                "Marplex Quiz  Hall of Fame\r\n \r\n" + std::string(24, ' ') +
                "03/93  ANNA MARIA DE LA.CRUZ  875\r\n");
  EXPECT_FALSE(testing::exists(door.file("A.USR")));
  EXPECT_FALSE(testing::exists(door.file("MARPLEX.SCO")));
}

TEST_F(SmallDisk, AReadOnlyDiskIsPermissionDenied) {
  writeDoor();
  writeFile(onDisk("TALMOR.ASC"), "OLD PLAIN\r\n");
  ASSERT_EQ(::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);
  const auto result = run();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(reportPrefix(result.console), "\r\nPermission denied in line 150 of module TALMOR  ");
  EXPECT_EQ(readFile(onDisk("TALMOR.ASC")), "OLD PLAIN\r\n");
  EXPECT_FALSE(testing::exists(onDisk("TALMOR.ANS")));
  EXPECT_EQ(readFile(onDisk("A.USR")), "u");
}

}  // namespace
}  // namespace talmor
