#include "files/locks/held_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/faulty_system_calls.h"
#include "support/lock_holder.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::Call;
using testing::FaultySystemCalls;
using testing::LockKind;
using testing::writeFile;

TEST(LockList, NamesTheFilesAndKindsOfHeldLocks) {
  const std::string text =
      "1: POSIX  ADVISORY  WRITE 4711 fe:00:5308417 100 109\n"
      "2: OFDLCK ADVISORY  READ  -1 00:1a:77 0 EOF\n"
      "2: -> OFDLCK ADVISORY  WRITE -1 00:1a:78 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 812 103:02:123456789012 0 EOF\n"
      "4: FLOCK  ADVISORY  READ  813 00:1a:79 0 EOF\n"
      "5: POSIX  ADVISORY  READ  814 00:1a:80 0 EOF\n"
      "6: OFDLCK ADVISORY  WRITE -1 00:1a:81 0 EOF\n"
      "7: LEASE  ACTIVE    READ  900 fe:00:42 0 EOF\n"
      "8: DELEG  ACTIVE    READ  900 fe:00:43 0 EOF\n"
      "9: POSIX  ADVISORY  WRITE 4712 fe:00";
  EXPECT_EQ(parseLockList(text), (std::vector<ListedLock>{
                                     {0xfe, 0x00, 5308417, LockSeen::PosixWrite},
                                     {0x00, 0x1a, 77, LockSeen::OfdRead},
                                     {0x103, 0x02, 123456789012, LockSeen::ExclusiveFlock},
                                     {0x00, 0x1a, 79, LockSeen::SharedFlock},
                                     {0x00, 0x1a, 80, LockSeen::PosixRead},
                                     {0x00, 0x1a, 81, LockSeen::OfdWrite},
                                 }));
  EXPECT_TRUE(parseLockList("").empty());
}

class HeldLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "LOCKED.USR", "");
    writeFile(dir / "FREE.USR", "");
    // Nothing granted to others: every lock on them counts.
    ASSERT_EQ(::chmod((dir / "LOCKED.USR").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((dir / "FREE.USR").c_str(), 0600), 0);
    ASSERT_EQ(realSystemCalls().stat(dir / "LOCKED.USR", false, locked), 0);
    ASSERT_EQ(realSystemCalls().stat(dir / "FREE.USR", false, free), 0);
  }
  testing::TempDirectory dir;
  FileStatus locked;
  FileStatus free;
};

constexpr LockKind everyKind[] = {LockKind::PosixWrite,     LockKind::PosixRead,
                                  LockKind::OfdWrite,       LockKind::OfdRead,
                                  LockKind::FlockExclusive, LockKind::FlockShared};

// Each kind of lock, on a range, is seen by every way; a neighbour without one is not locked.
// When /proc/locks cannot be read, or the device it names files by cannot be learnt, the files
// are asked themselves.
TEST_F(HeldLocksTest, SeesAnotherProcesssLockEveryWay) {
  const struct {
    const char* way;
    std::size_t files;
    std::optional<Call> failing;
    int error;
    bool listRead;
    bool probed;
  } ways[] = {{"each file asked", 2, std::nullopt, 0, false, true},
              {"/proc/locks", HeldLocks::mostProbes + 1, std::nullopt, 0, true, false},
              {"/proc/locks unreadable", HeldLocks::mostProbes + 1, Call::Open, EACCES, true, true},
              {"no device for /proc/locks", HeldLocks::mostProbes + 1, Call::LockDevice, ENOENT,
               true, true}};
  // Where the list's device cannot be learnt (a chroot), the files it names are asked too.
  const bool seen = testing::flocksCanBeSeen(dir.path());
  for (const auto& way : ways) {
    for (const LockKind kind : everyKind) {
      SCOPED_TRACE(std::string(way.way) + ", " + testing::lockKindName(kind));
      const testing::LockHolder holder(dir / "LOCKED.USR", kind);
      ASSERT_TRUE(holder.holding());
      FaultySystemCalls calls;
      if (way.failing) calls.failCall(1, way.error, way.failing);
      HeldLocks locks(calls);
      locks.expect(way.files);
      EXPECT_TRUE(locks.lockedByOthers(-1, dir / "LOCKED.USR", locked));
      EXPECT_FALSE(locks.lockedByOthers(-1, dir / "FREE.USR", free));
      EXPECT_TRUE(locks.takeUnhonoured().empty());
      EXPECT_EQ(std::count(calls.paths.begin(), calls.paths.end(), "/proc/locks"),
                way.listRead ? 1 : 0);
      EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Fcntl) > 0,
                way.probed || !seen);
    }
  }
}

// A look only takes no lock, not even for a moment: record locks are asked of the file,
// flocks found in /proc/locks. Where that list cannot tell the file's flocks, it says so of
// the file and counts it as unlocked.
TEST_F(HeldLocksTest, ALookTakesNoLockAndSaysWhatItCannotTell) {
  for (const bool deviceKnown : {true, false}) {
    for (const LockKind kind : everyKind) {
      SCOPED_TRACE(std::string(deviceKnown ? "device known, " : "no device, ") +
                   testing::lockKindName(kind));
      const testing::LockHolder holder(dir / "LOCKED.USR", kind);
      ASSERT_TRUE(holder.holding());
      FaultySystemCalls calls;
      if (!deviceKnown) calls.failCall(1, ENOENT, Call::LockDevice);
      HeldLocks locks(calls);
      locks.lookOnly();
      locks.expect(2);
      // Where this process cannot learn the device (a chroot), no flock can be told.
      const bool learnt = deviceKnown && testing::flocksCanBeSeen(dir.path());
      const bool flock = kind == LockKind::FlockExclusive || kind == LockKind::FlockShared;
      EXPECT_EQ(locks.lockedByOthers(-1, dir / "LOCKED.USR", locked), !flock || learnt);
      EXPECT_FALSE(locks.lockedByOthers(-1, dir / "FREE.USR", free));
      const auto said = locks.takeUnhonoured();
      if (flock && !learnt) {
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].name, dir / "LOCKED.USR");
        EXPECT_TRUE(said[0].flocksUnknown);
      } else {
        EXPECT_TRUE(said.empty());
      }
      EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Flock), 0);
    }
  }
}

// A lock on a file that grants others access is found, does not count, and is kept with its
// words for the reason line.
TEST_F(HeldLocksTest, ALockThatDoesNotCountIsKeptWithItsWords) {
  ASSERT_EQ(::chmod((dir / "LOCKED.USR").c_str(), 0644), 0);
  ASSERT_EQ(realSystemCalls().stat(dir / "LOCKED.USR", false, locked), 0);
  for (const std::size_t files : {std::size_t{2}, HeldLocks::mostProbes + 1}) {
    SCOPED_TRACE(files);
    const testing::LockHolder holder(dir / "LOCKED.USR", LockKind::FlockShared);
    ASSERT_TRUE(holder.holding());
    HeldLocks locks(realSystemCalls());
    locks.expect(files);
    EXPECT_FALSE(locks.lockedByOthers(-1, dir / "LOCKED.USR", locked));
    const auto said = locks.takeUnhonoured();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].lock.words,
              "a shared flock, which does not count, as the file grants others access (mode "
              "0644)");
    EXPECT_EQ(said[0].lock.remedy,
              "a read lock or an flock counts on a file that grants nothing to others (chmod o=)");
  }
}

}  // namespace
}  // namespace talmor
