/*
 * Checks, against real files in a temporary directory, which records count as the run's own by
 * their mode, link count, kind and owner. Each case puts a record, or something else, under the
 * record's name, and those that expect a refusal compare the reason given. The last case gives the
 * file to another user, so it passes only as root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "files/journal/month_record.h"
#include "host/system_calls.h"
#include "support/month_record_fixture.h"
#include "support/record_token.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::plantRecord;
using testing::readFile;
using testing::TempDirectory;
using State = MonthRecord::State;

// The record written in place of the old gains no mode bits beyond those of an owner's file.
TEST(MonthRecord, AWrittenRecordIsWritableByItsOwnerAlone) {
  TempDirectory door;
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 11}), 0);
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 12}), 0);
  EXPECT_EQ(testing::readRecord(door / ".MARPLEX.MONTH"), "MARPLEX 2026-12 handled TOKEN\n");
  struct stat info {};
  ASSERT_EQ(::stat((door / ".MARPLEX.MONTH").c_str(), &info), 0);
  // A umask can only take bits away, so a subset of 0644 passes: 0600 & ~0644 is 0, while 0664
  // would leave 0020.
  EXPECT_EQ(info.st_mode & 0777 & ~0644u, 0u);
}

TEST(MonthRecord, ARecordWritableByGroupOrOthersCountsAsNone) {
  // The text itself is one that counts as none, so the reasons expected here show that the mode is
  // judged before the contents.
  testing::expectEachCountsAsNone({
      {"writable by the group", "MARPLEX 2026-11\n", 0664, "it is writable by group or others"},
      {"writable by others", "MARPLEX 2026-11\n", 0646, "it is writable by group or others"},
  });
}

TEST(MonthRecord, ALinkOrAnotherKindOfFileCountsAsNone) {
  TempDirectory door;
  plantRecord(door, "MARPLEX 2026-11\n");
  // Moved aside, the planted file is a regular one for the link to lead to; a reader that followed
  // the link would not give the reason expected below.
  ASSERT_EQ(::rename((door / ".MARPLEX.MONTH").c_str(), (door / "elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", (door / ".MARPLEX.MONTH").c_str()), 0);
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "MARPLEX").why,
            "it is a symbolic link");
  ASSERT_EQ(::unlink((door / ".MARPLEX.MONTH").c_str()), 0);
  // A second name for one inode raises its link count to 2, whichever of the names is opened.
  ASSERT_EQ(::link((door / "elsewhere").c_str(), (door / ".MARPLEX.MONTH").c_str()), 0);
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "MARPLEX").why, "it has 2 links");
  ASSERT_EQ(::unlink((door / ".MARPLEX.MONTH").c_str()), 0);
  testing::makeDirectory(door / ".MARPLEX.MONTH");
  const MonthRecord directory = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(directory.state, State::Untrusted);
  EXPECT_EQ(directory.why, "it is not a regular file");
  ASSERT_EQ(::rmdir((door / ".MARPLEX.MONTH").c_str()), 0);
}

// As root, a record that another user made is no record of a run's.
TEST(MonthRecordAsRoot, AnotherUsersRecordCountsAsNone) {
  ASSERT_EQ(::geteuid(), 0u) << "giving a file to another user needs root";
  TempDirectory door;
  plantRecord(door, "MARPLEX 2026-11\n");
  ASSERT_EQ(::chown((door / ".MARPLEX.MONTH").c_str(), 65534, 65534), 0);
  const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(record.state, State::Untrusted);
  EXPECT_EQ(record.why, "it belongs to user 65534, neither this run's user nor root");
}

}  // namespace
}  // namespace talmor
