// A run killed before each of its system calls, or after its last, on a real btrfs file system,
// which is then mounted again after another one, so that every file keeps its inode and the file
// system a new device number, as a reboot may leave it: the next run in each door directory ends
// as one clean run leaves it, byte for byte. It needs root and mkfs.btrfs; the build lists it
// only where it finds both.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/crashing_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::CrashingSystemCalls;
using testing::PowerCut;
using testing::RunHarness;
using testing::Snapshot;

const std::vector<std::string> dataFiles{"A.USR",      "b.usr", "MARPLEX.SCO",
                                         "ZENDAL.SCO", "A.INX", "A.SAV"};

// Runs a shell command, its output discarded; whether it succeeded.
bool succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line a shell command writes; nothing when it fails.
std::optional<std::string> firstLine(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string line;
  for (int c = std::fgetc(pipe); c != EOF && c != '\n'; c = std::fgetc(pipe)) {
    line += static_cast<char>(c);
  }
  if (::pclose(pipe) != 0 || line.empty()) return std::nullopt;
  return line;
}

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

// A btrfs image file on a loop device of its own, mounted where it is told. Whatever a test
// leaves mounted or attached is unmounted and detached when the image goes.
class LoopImage {
 public:
  explicit LoopImage(std::string image) : image_(std::move(image)) {}
  ~LoopImage() {
    unmount(true);
    if (device_) succeeds("losetup -d " + shellWord(*device_));
  }
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  // Makes a sparse image of 256 MiB with a fresh btrfs, and attaches it.
  bool create() {
    if (!succeeds("truncate -s 256M " + shellWord(image_)) ||
        !succeeds("mkfs.btrfs -q -f " + shellWord(image_))) {
      return false;
    }
    device_ = firstLine("losetup --find --show " + shellWord(image_));
    return device_.has_value();
  }
  bool mount(const std::string& at) {
    if (!device_ || !succeeds("mount -t btrfs " + shellWord(*device_) + " " + shellWord(at))) {
      return false;
    }
    mountPoint_ = at;
    return true;
  }
  // A mount that is still busy is detached all the same when the image goes, lazily, so that
  // nothing outlives the test.
  bool unmount(bool evenBusy = false) {
    if (!mountPoint_) return true;
    if (!succeeds("umount " + shellWord(*mountPoint_)) &&
        !(evenBusy && succeeds("umount -l " + shellWord(*mountPoint_)))) {
      return false;
    }
    mountPoint_.reset();
    return true;
  }

 private:
  std::string image_;
  std::optional<std::string> device_;
  std::optional<std::string> mountPoint_;
};

// Leaves the file system at `mountPoint` as the end of a process leaves it: the in-process runs
// change into their door directory, and a killed one leaves the directories it opened open.
// `elsewhere` is the current directory to go back to.
void leave(const std::string& mountPoint, int elsewhere) {
  EXPECT_EQ(::fchdir(elsewhere), 0);
  std::error_code ignored;
  std::vector<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target == mountPoint || target.rfind(mountPoint + "/", 0) == 0) {
      open.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  for (const int fd : open) ::close(fd);
}

unsigned long long deviceOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<unsigned long long>(info.st_dev);
}

// The scratch directory holds the images and the mount point, and goes last; the door
// directories on the image go first, while it is still mounted.
class Remount : public ::testing::Test {
 protected:
  void SetUp() override {
    startDirectory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(startDirectory_, 0);
    mountPoint_ = scratch_ / "mnt";
    testing::makeDirectory(mountPoint_);
    ASSERT_TRUE(first_.create()) << "cannot make and attach a btrfs image (mkfs.btrfs, losetup)";
    ASSERT_TRUE(second_.create()) << "cannot make and attach a second btrfs image";
    ASSERT_TRUE(first_.mount(mountPoint_)) << "cannot mount the btrfs image";
  }

  // A door directory on the mounted image.
  RunHarness& doorOnImage() {
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> before =
        saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", mountPoint_.c_str(), 1);
    doors_.push_back(std::make_unique<RunHarness>());
    if (before) {
      ::setenv("TMPDIR", before->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    return *doors_.back();
  }

  int startDirectory_ = -1;
  testing::TempDirectory scratch_;
  std::string mountPoint_;
  LoopImage first_{scratch_ / "first.img"};
  LoopImage second_{scratch_ / "second.img"};
  std::string secondMountPoint_;
  std::vector<std::unique_ptr<RunHarness>> doors_;

  void TearDown() override {
    doors_.clear();
    if (startDirectory_ >= 0) {
      leave(mountPoint_, startDirectory_);
      ::close(startDirectory_);
    }
    first_.unmount();
    second_.unmount();
  }
};

TEST_F(Remount, AfterAKillAtEveryCallTheNextRunOnTheRemountedDiskEndsAsOneCleanRun) {
  struct Door {
    std::size_t scenario;
    std::size_t stop;
    RunHarness* harness;
    unsigned long long device;
  };
  std::vector<Door> killed;
  std::vector<Snapshot> clean;
  const auto& scenarios = testing::doorScenarios();
  for (std::size_t s = 0; s < scenarios.size(); ++s) {
    RunHarness& cleanDoor = doorOnImage();
    writeDoorScenario(cleanDoor, scenarios[s], dataFiles);
    CrashingSystemCalls counted(cleanDoor.directory.path(), 0);
    ASSERT_EQ(cleanDoor.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
    clean.push_back(cleanDoor.snapshot());
    // The last stop is never reached: the run ends, and the disk is remounted after it.
    for (std::size_t stop = 1; stop <= counted.calls + 1; ++stop) {
      RunHarness& door = doorOnImage();
      writeDoorScenario(door, scenarios[s], dataFiles);
      CrashingSystemCalls calls(door.directory.path(), stop);
      if (stop <= counted.calls) {
        EXPECT_THROW(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls), testing::Killed);
      } else {
        EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls).status, 0);
      }
      calls.endProgram(PowerCut::NothingLost);
      killed.push_back({s, stop, &door, deviceOf(door.directory.path())});
    }
  }

  // Mounted again after another btrfs, the image is numbered anew.
  leave(mountPoint_, startDirectory_);
  ASSERT_TRUE(first_.unmount());
  secondMountPoint_ = scratch_ / "other";
  testing::makeDirectory(secondMountPoint_);
  ASSERT_TRUE(second_.mount(secondMountPoint_));
  ASSERT_TRUE(first_.mount(mountPoint_));

  std::size_t renumbered = 0;
  for (const Door& door : killed) {
    SCOPED_TRACE(std::string(scenarios[door.scenario].what) + ", stopped before call " +
                 std::to_string(door.stop));
    const unsigned long long now = deviceOf(door.harness->directory.path());
    EXPECT_NE(now, door.device);
    if (now != door.device) ++renumbered;
    const auto rerun = door.harness->run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(rerun.status, 0) << rerun.reasons << rerun.console;
    EXPECT_EQ(door.harness->snapshot(), clean[door.scenario]);
  }
  std::printf("%zu kill points in %zu door scenarios, %zu of them on a renumbered device\n",
              killed.size(), scenarios.size(), renumbered);
  EXPECT_GT(killed.size(), 150u);
}

}  // namespace
}  // namespace talmor
