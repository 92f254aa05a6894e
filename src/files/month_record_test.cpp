#include "files/month_record.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "files/system_calls.h"
#include "support/faulty_system_calls.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;
using State = MonthRecord::State;

// A record file as another program might have left it, with a mode no umask changes.
void plantRecord(const TempDirectory& door, const std::string& bytes, unsigned mode = 0644) {
  writeFile(door / ".MARPLEX.MONTH", bytes);
  testing::setMode(door / ".MARPLEX.MONTH", mode);
}

TEST(MonthRecord, IsNamedAfterTheGameAndHidden) {
  EXPECT_EQ(monthRecordName("MARPLEX"), ".MARPLEX.MONTH");
  EXPECT_EQ(monthRecordName("ZENDAL"), ".ZENDAL.MONTH");
}

TEST(MonthRecord, WrittenIsReadBackAndReplacesTheOld) {
  TempDirectory door;
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "MARPLEX").state, State::Missing);
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 11}), 0);
  EXPECT_EQ(readFile(door / ".MARPLEX.MONTH"), "MARPLEX 2026-11\n");
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 12}), 0);
  EXPECT_EQ(readFile(door / ".MARPLEX.MONTH"), "MARPLEX 2026-12\n");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat((door / ".MARPLEX.MONTH").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777 & ~0644u, 0u);
#endif
  const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(record.state, State::Held);
  EXPECT_EQ(record.month, (HandledMonth{2026, 12}));
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "ZENDAL").state, State::Missing);
  EXPECT_EQ(door.names(), std::vector<std::string>{".MARPLEX.MONTH"});
}

TEST(MonthRecord, ATemporaryLeftByAKilledRunIsReplaced) {
  TempDirectory door;
  writeFile(door / ".MARPLEX.MONTH.new", "MARPLEX 20");
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2027, 1}), 0);
  EXPECT_EQ(readFile(door / ".MARPLEX.MONTH"), "MARPLEX 2027-01\n");
  EXPECT_EQ(door.names(), std::vector<std::string>{".MARPLEX.MONTH"});
}

TEST(MonthRecord, AFailedWriteLeavesTheOldRecord) {
  for (const testing::Call call :
       {testing::Call::Open, testing::Call::Pwrite, testing::Call::Fsync, testing::Call::Rename}) {
    SCOPED_TRACE(testing::callName(call));
    TempDirectory door;
    plantRecord(door, "MARPLEX 2026-10\n");
    testing::FaultySystemCalls calls;
    calls.failCall(1, EIO, call);
    EXPECT_EQ(writeMonthRecord(calls, door.path(), "MARPLEX", {2026, 11}), EIO);
    EXPECT_TRUE(calls.faultHit);
    EXPECT_EQ(readFile(door / ".MARPLEX.MONTH"), "MARPLEX 2026-10\n");
    EXPECT_EQ(door.names(), std::vector<std::string>{".MARPLEX.MONTH"});
  }
}

TEST(MonthRecord, ATornOrForeignRecordCountsAsNone) {
  const struct {
    const char* what;
    std::string bytes;
    unsigned mode;
    std::string why;
  } cases[] = {
      {"cut short", "MARPLEX 2026-1", 0644, "it is torn or holds no month of MARPLEX"},
      {"empty", "", 0644, "it is torn or holds no month of MARPLEX"},
      {"another game's", "ZENDAL 2026-11\n", 0644, "it is torn or holds no month of MARPLEX"},
      {"no month", "MARPLEX 2026-13\n", 0644, "it is torn or holds no month of MARPLEX"},
      {"more after it", "MARPLEX 2026-11\nMARPLEX 2026-12\n", 0644,
       "it is torn or holds no month of MARPLEX"},
#ifndef _WIN32  // no modes but read-only there
      {"writable by the group", "MARPLEX 2026-11\n", 0664, "it is writable by group or others"},
      {"writable by others", "MARPLEX 2026-11\n", 0646, "it is writable by group or others"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory door;
    plantRecord(door, c.bytes, c.mode);
    const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
    EXPECT_EQ(record.state, State::Untrusted);
    EXPECT_EQ(record.why, c.why);
  }
}

#ifndef _WIN32  // links, owners and modes of POSIX
TEST(MonthRecord, ALinkOrAnotherKindOfFileCountsAsNone) {
  TempDirectory door;
  plantRecord(door, "MARPLEX 2026-11\n");
  ASSERT_EQ(::rename((door / ".MARPLEX.MONTH").c_str(), (door / "elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", (door / ".MARPLEX.MONTH").c_str()), 0);
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "MARPLEX").why,
            "it is a symbolic link");
  ASSERT_EQ(::unlink((door / ".MARPLEX.MONTH").c_str()), 0);
  ASSERT_EQ(::link((door / "elsewhere").c_str(), (door / ".MARPLEX.MONTH").c_str()), 0);
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "MARPLEX").why,
            "it has more than one link");
  ASSERT_EQ(::unlink((door / ".MARPLEX.MONTH").c_str()), 0);
  testing::makeDirectory(door / ".MARPLEX.MONTH");
  const MonthRecord directory = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(directory.state, State::Untrusted);
  EXPECT_EQ(directory.why, "it is not a regular file");
  ASSERT_EQ(::rmdir((door / ".MARPLEX.MONTH").c_str()), 0);
}
#endif

TEST(MonthRecord, IsTheRunsOwnOnlyWhenItsUserOrRootOwnsIt) {
  FileStatus info;
  info.kind = FileKind::Regular;
  info.permissions = 0644;
  info.links = 1;
  info.owner = 1000;
  EXPECT_TRUE(isOwnRecord(info, 1000));
  EXPECT_FALSE(isOwnRecord(info, 1001));
  info.owner = 0;
  EXPECT_TRUE(isOwnRecord(info, 1001));
  info.permissions = 0600;
  EXPECT_TRUE(isOwnRecord(info, 1001));
  info.permissions = 0620;
  EXPECT_FALSE(isOwnRecord(info, 0));
  info.permissions = 0600;
  info.links = 2;
  EXPECT_FALSE(isOwnRecord(info, 0));
}

// As root, a record that another user made is no record of a run's.
#ifndef _WIN32  // links, owners and modes of POSIX
TEST(MonthRecord, AnotherUsersRecordCountsAsNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDirectory door;
  plantRecord(door, "MARPLEX 2026-11\n");
  ASSERT_EQ(::chown((door / ".MARPLEX.MONTH").c_str(), 65534, 65534), 0);
  const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(record.state, State::Untrusted);
  EXPECT_EQ(record.why, "it belongs to user 65534, neither this run's user nor root");
}
#endif

}  // namespace
}  // namespace talmor
