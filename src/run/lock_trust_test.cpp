// Whose locks a run respects: those that only the door's users could have taken, judged from
// the file and never from the process that holds the lock. A reader of the door who locks a
// file and then runs a set-user-ID program of root's (as su waits at its password prompt)
// holds the lock through a process of root's: on a file that others may read it does not
// count all the same, on each file a run opens or deletes; the same lock on a file that grants
// nothing to others, which only a member of the door's group could have opened, counts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::blotAddress;
using testing::HolderOptions;
using testing::LockHolder;
using testing::LockKind;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

// No account has this number, as user or as group: the group only the outsider is in.
constexpr uid_t outsider = 64123;

const std::string consoleToScore = testing::bannerBytes() +
                                   ">> Extract Configuration File Info\r\n"
                                   ">> Check for 1st of the month\r\n"
                                   ">> Extracting this month's HiScore\r\n";
const std::string plainMarch = std::string(24, ' ') + "03/93  ANNA MARIA DE LA.CRUZ  875\r\n";
const std::string readLockRemedy =
    "a read lock or an flock counts on a file that grants nothing to others (chmod o=)";

// The waiter as su is installed for one group: root's, set-user-ID, runnable by that group
// alone; in a directory of its own that anyone may pass through. Removed at the end.
class SetUserIdWaiter {
 public:
  SetUserIdWaiter() {
    std::filesystem::copy_file(TALMOR_SETUID_WAITER, path_);
    // The mode after the owner: a change of owner clears the set-user-ID bit.
    installed_ = ::chmod(directory_.path().c_str(), 0755) == 0 &&
                 ::chown(path_.c_str(), 0, outsider) == 0 && ::chmod(path_.c_str(), 04750) == 0;
  }
  const std::string& path() const { return path_; }
  bool installed() const { return installed_; }

 private:
  testing::TempDirectory directory_;
  const std::string path_ = directory_ / "waiter";
  bool installed_ = false;
};

void writeDoor(RunHarness& door) {
  door.writeExampleDoor();
  writeFile(door.file("A.USR"), "u");
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");
}

class LockTrustAsRootWithSetUserId : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "a lock of another account's and a set-user-ID program need root";
    ASSERT_TRUE(waiter.installed());
  }
  // The outsider's lock, carried into the waiter, which must run as root.
  LockHolder lockedByOutsider(const std::string& path, LockKind kind) {
    return LockHolder(path, kind,
                      HolderOptions{.user = outsider, .readOnly = true, .waiter = waiter.path().c_str()});
  }
  SetUserIdWaiter waiter;
};

// A file the outsider may read, as every file of a door of mode 0644 is: the lock does not
// count, though a process of root's holds it. Each stage goes on and says so.
TEST_F(LockTrustAsRootWithSetUserId, AReadersLockCarriedIntoARootProgramDoesNotCount) {
  const struct {
    const char* file;
    LockKind kind;
    std::string words;
    std::string reasons;  // after the file and the words
  } stages[] = {
      {"TALMOR.ASC", LockKind::OfdRead, "an OFD read lock",
       ": the run goes on without a lock of its own on it; " + readLockRemedy + "\n"},
      {"MARPLEX.SCO", LockKind::FlockExclusive, "an exclusive flock",
       ": the run goes on without a lock of its own on it; " + readLockRemedy + "\n"},
      {"A.USR", LockKind::FlockShared, "a shared flock", ""},
  };
  const std::string why = ", which does not count, as the file grants others access (mode 0644)";
  for (const auto& s : stages) {
    SCOPED_TRACE(s.file);
    RunHarness door;
    writeDoor(door);
    const LockHolder locker = lockedByOutsider(door.file(s.file), s.kind);
    ASSERT_TRUE(locker.holding());
    ASSERT_EQ(locker.effectiveUser(), 0u) << "the waiter does not run as root: a nosuid mount?";
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
    const std::string name = s.file;
    std::string reasons;
    if (name != "A.USR") {
      reasons = "talmor: " + name + " in " + door.shownDirectory() + " is held with " + s.words +
                why + s.reasons;
    }
    if (name != "TALMOR.ASC") {
      reasons += "talmor: " + name + " is held with " + s.words + why +
                 ": it was deleted all the same; " + readLockRemedy + "\n";
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(result.reasons, reasons);
    EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n" + plainMarch);
    EXPECT_FALSE(testing::exists(door.file("A.USR")));
    EXPECT_FALSE(testing::exists(door.file("MARPLEX.SCO")));
  }
}

// The same lock on a file of root's that grants nothing to others, which the outsider could
// open only as a member of its group, one of the door's users: it counts, as any lock that
// the door's users alone could have taken.
TEST_F(LockTrustAsRootWithSetUserId, TheSameLockOnAFileOnlyTheDoorsUsersMayOpenCounts) {
  const std::string refused = "\r\nPermission denied in ";
  for (const char* file : {"TALMOR.ASC", "MARPLEX.SCO", "A.USR"}) {
    const std::string name = file;
    SCOPED_TRACE(name);
    RunHarness door;
    writeDoor(door);
    ASSERT_EQ(::chown(door.file(name).c_str(), 0, outsider), 0);
    ASSERT_EQ(::chmod(door.file(name).c_str(), 0640), 0);
    const LockHolder locker = lockedByOutsider(
        door.file(name), name == "TALMOR.ASC" ? LockKind::OfdRead
              : name == "A.USR"    ? LockKind::FlockShared
                                   : LockKind::FlockExclusive);
    ASSERT_TRUE(locker.holding());
    ASSERT_EQ(locker.effectiveUser(), 0u) << "the waiter does not run as root: a nosuid mount?";
    const auto before = door.snapshot();
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
    if (name == "TALMOR.ASC") {
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(blotAddress(result.console),
                consoleToScore + ">> Writing Hall of Fame bulletins\r\n" + refused +
                    "line 150 of module TALMOR   at address ####:####\r\n");
      EXPECT_EQ(result.reasons, "talmor: cannot append to TALMOR.ASC in " +
                                    door.shownDirectory() + ": it is locked by another program\n");
      EXPECT_EQ(door.snapshot(), before);
    } else if (name == "MARPLEX.SCO") {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, consoleToScore);
      EXPECT_EQ(result.reasons, "talmor: no champion: MARPLEX.SCO in " + door.shownDirectory() +
                                    " cannot be opened (it is locked by another program)\n");
      EXPECT_EQ(door.snapshot(), before);
    } else {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, testing::completeRunConsole());
      EXPECT_EQ(result.reasons, "talmor: A.USR was not deleted: locked by another program\n");
      EXPECT_EQ(readFile(door.file("A.USR")), "u");
      EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n" + plainMarch);
    }
  }
}

}  // namespace
}  // namespace talmor
