#include "files/held_locks.h"

#include <gtest/gtest.h>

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

TEST(LockList, NamesTheFilesOfHeldLocks) {
  const std::string text =
      "1: POSIX  ADVISORY  WRITE 4711 fe:00:5308417 100 109\n"
      "2: OFDLCK ADVISORY  READ  -1 00:1a:77 0 EOF\n"
      "2: -> OFDLCK ADVISORY  WRITE -1 00:1a:78 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 812 103:02:123456789012 0 EOF\n"
      "4: LEASE  ACTIVE    READ  900 fe:00:42 0 EOF\n"
      "5: DELEG  ACTIVE    READ  900 fe:00:43 0 EOF\n"
      "6: POSIX  ADVISORY  WRITE 4712 fe:00";
  EXPECT_EQ(parseLockList(text),
            (std::vector<LockedFile>{
                {0xfe, 0x00, 5308417}, {0x00, 0x1a, 77}, {0x103, 0x02, 123456789012}}));
  EXPECT_TRUE(parseLockList("").empty());
}

// Each kind of lock, on a range, is seen by both ways; a neighbour without one is not locked.
// When /proc/locks cannot be read, the files are asked themselves.
TEST(HeldLocks, SeesAnotherProcesssLockEitherWay) {
  testing::TempDirectory dir;
  writeFile(dir / "LOCKED.USR", "");
  writeFile(dir / "FREE.USR", "");
  FileStatus locked;
  FileStatus free;
  ASSERT_EQ(realSystemCalls().stat(dir / "LOCKED.USR", false, locked), 0);
  ASSERT_EQ(realSystemCalls().stat(dir / "FREE.USR", false, free), 0);
  const struct {
    const char* way;
    std::size_t files;
    bool listUnreadable;
    bool listRead;
    bool probed;
  } ways[] = {{"each file asked", 2, false, false, true},
              {"/proc/locks", HeldLocks::mostProbes + 1, false, true, false},
              {"/proc/locks unreadable", HeldLocks::mostProbes + 1, true, false, true}};
  for (const auto& way : ways) {
    for (const LockKind kind :
         {LockKind::PosixWrite, LockKind::PosixRead, LockKind::OfdWrite, LockKind::OfdRead,
          LockKind::FlockExclusive, LockKind::FlockShared}) {
      SCOPED_TRACE(std::string(way.way) + ", " + testing::lockKindName(kind));
      const testing::LockHolder holder(dir / "LOCKED.USR", kind);
      ASSERT_TRUE(holder.holding());
      FaultySystemCalls calls;
      if (way.listUnreadable) calls.failCall(1, EACCES, Call::Open);
      HeldLocks locks(calls);
      locks.expect(way.files);
      EXPECT_TRUE(locks.lockedByOthers(-1, dir / "LOCKED.USR", locked));
      EXPECT_FALSE(locks.lockedByOthers(-1, dir / "FREE.USR", free));
      EXPECT_EQ(std::count(calls.paths.begin(), calls.paths.end(), "/proc/locks"),
                way.listRead || way.listUnreadable ? 1 : 0);
      EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Fcntl) > 0, way.probed);
    }
  }
}

}  // namespace
}  // namespace talmor
