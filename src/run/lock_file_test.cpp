// The door directory's lock file: made by the first run, kept by every run, made again when it
// is not the run's own, and only read by a dry run; the directory itself, which any reader of
// the door can lock, no longer stops a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/faulty_system_calls.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

const std::string lockName = ".TALMOR.LCK";

class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override { door.writeExampleDoor(); }
  std::string lockPath() const { return door.file(lockName); }
  RunHarness door;
};

TEST_F(LockFileTest, TheFirstRunMakesThePrivateLockFileAndEveryRunKeepsIt) {
  ASSERT_NE(::access(lockPath().c_str(), F_OK), 0);
  ::umask(0);  // the lock file is 0600 whatever the umask
  const auto first = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  ::umask(022);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.reasons, "");
  struct stat made {};
  ASSERT_EQ(::lstat(lockPath().c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(made.st_uid, ::geteuid());
  EXPECT_EQ(made.st_size, 0);
  door.writeExampleDoor();
  const auto second = door.run("MARPLEX DOOR.CFG", "05-01-1993");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.reasons, "");
  struct stat kept {};
  ASSERT_EQ(::lstat(lockPath().c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, made.st_ino);  // the same file: never removed
  EXPECT_EQ(kept.st_size, 0);
}

// Anyone who can read the door can flock the directory: that no longer holds a run back.
TEST_F(LockFileTest, AFlockOnTheDirectoryDoesNotHoldARun) {
  for (const int operation : {LOCK_EX, LOCK_SH}) {
    SCOPED_TRACE(operation == LOCK_EX ? "exclusive" : "shared");
    RunHarness fresh;
    fresh.writeExampleDoor();
    fresh.lockWaitLimit = std::chrono::milliseconds(200);
    const int directory = ::open(fresh.directory.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(directory, operation), 0);
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    ::close(directory);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.reasons, "");
    EXPECT_EQ(result.console, testing::completeRunConsole());
  }
}

// A lock file planted in the door directory, and why a run does not take it for its own.
struct PlantedLockFile {
  const char* what;
  std::function<void(const RunHarness&, const std::string&)> plant;
  std::string why;
};

// A lock file that is not the run's own is removed and made again; what it pointed at keeps
// its bytes and mode.
void expectMadeAgain(const PlantedLockFile& c) {
  SCOPED_TRACE(c.what);
  RunHarness fresh;
  fresh.writeExampleDoor();
  const testing::TempDirectory elsewhere;
  const std::string victim = elsewhere / "victim";
  writeFile(victim, "keep me\r\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  c.plant(fresh, victim);
  if (std::string(c.what) == "a symbolic link") {
    ASSERT_EQ(::rename((victim + ".link").c_str(), fresh.file(lockName).c_str()), 0);
  }
  const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons, "talmor: the lock file .TALMOR.LCK was not this run's own (" + c.why +
                                "): it is removed and made again\n");
  EXPECT_EQ(result.console, testing::completeRunConsole());
  struct stat made {};
  ASSERT_EQ(::lstat(fresh.file(lockName).c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(made.st_nlink, 1u);
  EXPECT_EQ(made.st_uid, ::geteuid());
  EXPECT_EQ(made.st_size, 0);
  EXPECT_EQ(readFile(victim), "keep me\r\n");
  struct stat victimNow {};
  ASSERT_EQ(::stat(victim.c_str(), &victimNow), 0);
  EXPECT_EQ(victimNow.st_mode & 07777, 0644u);
}

TEST_F(LockFileTest, APlantedLockFileIsMadeAgain) {
  const PlantedLockFile cases[] = {
      {"a symbolic link",
       [](const RunHarness&, const std::string& victim) {
         ASSERT_EQ(::symlink(victim.c_str(), (victim + ".link").c_str()), 0);
       },
       "it is a symbolic link"},
      {"a FIFO",
       [](const RunHarness& d, const std::string&) {
         ASSERT_EQ(::mkfifo(d.file(lockName).c_str(), 0600), 0);
       },
       "it is not a regular file"},
      {"a hard link",
       [](const RunHarness& d, const std::string& victim) {
         ASSERT_EQ(::link(victim.c_str(), d.file(lockName).c_str()), 0);
       },
       "it has 2 links"},
      {"a file others can write",
       [](const RunHarness& d, const std::string&) {
         writeFile(d.file(lockName), "");
         ASSERT_EQ(::chmod(d.file(lockName).c_str(), 0666), 0);
       },
       "it is writable by group or others"},
      {"a file others can read",
       [](const RunHarness& d, const std::string&) {
         writeFile(d.file(lockName), "");
         ASSERT_EQ(::chmod(d.file(lockName).c_str(), 0644), 0);
       },
       "it grants access to group or others (mode 0644)"},
      {"a file its group can read",
       [](const RunHarness& d, const std::string&) {
         writeFile(d.file(lockName), "");
         ASSERT_EQ(::chmod(d.file(lockName).c_str(), 0640), 0);
       },
       "it grants access to group or others (mode 0640)"},
  };
  for (const auto& c : cases) expectMadeAgain(c);
}

// A reader of the door could flock a lock file it may read, and so stop every run: such a file
// is not the run's own, and the reader's flock stays on the file that is removed.
TEST_F(LockFileTest, AReadersFlockOnALockFileItMayReadDoesNotStopARun) {
  for (const auto kind : {testing::LockKind::FlockExclusive, testing::LockKind::FlockShared}) {
    SCOPED_TRACE(testing::lockKindName(kind));
    RunHarness fresh;
    fresh.writeExampleDoor();
    const std::string path = fresh.file(lockName);
    writeFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const testing::LockHolder reader(path, kind);
    ASSERT_TRUE(reader.holding());
    fresh.lockWaitLimit = std::chrono::milliseconds(200);
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(result.reasons,
              "talmor: the lock file .TALMOR.LCK was not this run's own (it grants access to "
              "group or others (mode 0644)): it is removed and made again\n");
    struct stat made {};
    ASSERT_EQ(::lstat(path.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
  }
}

// The system calls of a run in which another run makes the lock file anew between this run's
// open of it and its lock: each lock file this run locked, by identity.
class LockFileMadeAnewBetween : public testing::ForwardingSystemCalls {
 public:
  LockFileMadeAnewBetween(const RunHarness& door)
      : ForwardingSystemCalls(realSystemCalls()), door_(door) {}
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    const int fd = ForwardingSystemCalls::openAt(directory, name, flags, permissions);
    if (name == lockName && fd >= 0) lockFiles_.push_back(fd);
    return fd;
  }
  int lockWhole(int fd, WholeLock operation) override {
    const int result = ForwardingSystemCalls::lockWhole(fd, operation);
    const bool lockFile = std::find(lockFiles_.begin(), lockFiles_.end(), fd) != lockFiles_.end();
    if (result != 0 || operation != WholeLock::Exclusive || !lockFile) return result;
    FileStatus info;
    ForwardingSystemCalls::fstat(fd, info);
    locked.push_back(info.identity.inode);
    if (!madeAnew) {
      // Another run's lock file, made and renamed into place as a run makes one anew.
      writeFile(door_.file("NEW.LCK"), "");
      ::chmod(door_.file("NEW.LCK").c_str(), 0600);
      ::rename(door_.file("NEW.LCK").c_str(), door_.file(lockName).c_str());
      madeAnew = true;
    }
    return result;
  }
  std::vector<std::uint64_t> locked;
  bool madeAnew = false;

 private:
  const RunHarness& door_;
  std::vector<int> lockFiles_;
};

// Two runs must never hold the locks of two files of that name: a run whose lock file was made
// anew meanwhile takes the lock again, on the file the name leads to now.
TEST_F(LockFileTest, ALockFileMadeAnewWhileTheRunLockedItIsLockedAgain) {
  door.writeLockFile();
  LockFileMadeAnewBetween calls(door);
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(result.console, testing::completeRunConsole());
  struct stat now {};
  ASSERT_EQ(::lstat(lockPath().c_str(), &now), 0);
  ASSERT_EQ(calls.locked.size(), 2u);
  EXPECT_NE(calls.locked[0], calls.locked[1]);
  EXPECT_EQ(calls.locked[1], now.st_ino);
}

// Giving the lock file to another user needs root.
class LockFileAsRoot : public LockFileTest {};

TEST_F(LockFileAsRoot, AnotherUsersLockFileIsMadeAgain) {
  ASSERT_EQ(::geteuid(), 0u) << "giving a file to another user needs root";
  expectMadeAgain({"another user's file",
                   [](const RunHarness& d, const std::string&) {
                     writeFile(d.file(lockName), "");
                     ASSERT_EQ(::chmod(d.file(lockName).c_str(), 0600), 0);
                     ASSERT_EQ(::chown(d.file(lockName).c_str(), 64123, 64123), 0);
                   },
                   "it belongs to user 64123, neither this run's user nor root"});
}

TEST_F(LockFileTest, ADryRunTakesTheLockFileSharedAndNeverMakesIt) {
  // None yet: the dry run goes on unlocked, says so, and makes none.
  const auto first = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.reasons,
            "talmor: the dry run goes on without the lock of the door directory: it has no lock "
            "file .TALMOR.LCK yet\n");
  EXPECT_NE(::access(lockPath().c_str(), F_OK), 0);
  // Another dry run holds it shared: this one goes beside it, with nothing to say.
  const int lock = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_SH), 0);
  const auto beside = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(beside.status, 0);
  EXPECT_EQ(beside.reasons, "");
  EXPECT_EQ(beside.console, first.console);
  // A run holds it: the dry run waits, and gives up as a run does.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  door.lockWaitLimit = std::chrono::milliseconds(300);
  const auto held = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  ::close(lock);
  EXPECT_EQ(held.status, 255);
  EXPECT_EQ(held.reasons, "talmor: another run kept the door directory " + door.shownDirectory() +
                              " locked for 0 seconds\n");
}

TEST_F(LockFileTest, ADryRunLeavesALockFileNotItsOwnAndGoesOnUnlocked) {
  ASSERT_EQ(::mkfifo(lockPath().c_str(), 0600), 0);
  const auto result = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons,
            "talmor: the dry run goes on without the lock of the door directory: its lock file "
            ".TALMOR.LCK is not this run's own (it is not a regular file)\n");
  struct stat kept {};
  ASSERT_EQ(::lstat(lockPath().c_str(), &kept), 0);
  EXPECT_TRUE(S_ISFIFO(kept.st_mode));
}

TEST_F(LockFileTest, ADryRunThatCannotOpenTheLockFileGoesOnUnlocked) {
  writeFile(lockPath(), "");
  ASSERT_EQ(::chmod(lockPath().c_str(), 0600), 0);
  // Which open is the lock file's: found on a run that fails nothing.
  testing::FaultySystemCalls looking;
  const auto clean = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, "04-01-1993", looking);
  ASSERT_EQ(clean.reasons, "");
  std::size_t opens = 0;
  std::size_t lockOpen = 0;
  for (std::size_t i = 0; i < looking.calls.size(); ++i) {
    if (looking.calls[i] != testing::Call::Open) continue;
    ++opens;
    if (looking.paths[i].find(lockName) != std::string::npos) {
      lockOpen = opens;
      break;
    }
  }
  ASSERT_NE(lockOpen, 0u);
  testing::FaultySystemCalls failing;
  failing.failCall(lockOpen, EACCES, testing::Call::Open);
  const auto result = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, "04-01-1993", failing);
  EXPECT_TRUE(failing.faultHit);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, clean.console);
  EXPECT_EQ(result.reasons,
            "talmor: the dry run goes on without the lock of the door directory: its lock file "
            ".TALMOR.LCK cannot be opened (access refused)\n");
}

// A lock file not the run's own that cannot be removed: the run says so and goes on unlocked.
TEST_F(LockFileTest, AForeignLockFileThatCannotBeRemovedIsSaid) {
  ASSERT_EQ(::mkfifo(lockPath().c_str(), 0600), 0);
  testing::FaultySystemCalls calls;
  calls.failCall(1, EPERM, testing::Call::Unlink);
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_TRUE(calls.faultHit);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons,
            "talmor: the lock file .TALMOR.LCK was not this run's own (it is not a regular file): "
            "it cannot be removed (access refused), and the run goes on without the lock\n");
}

}  // namespace
}  // namespace talmor
