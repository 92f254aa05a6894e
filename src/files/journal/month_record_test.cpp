/*
 * Checks the month's record from its name, through writing, reading back and refusing it, to the
 * stamps built from it. The cases that touch the disk work in a temporary directory. The token
 * differs from write to write, so a written record is compared through readRecord, which shows
 * TOKEN in its place; where a known token matters, the record is planted instead. Failures of
 * single system calls are injected, and the ownership rule is tested on a FileStatus filled in by
 * hand.
 */
#include "files/journal/month_record.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "host/system_calls.h"
#include "support/faulty_system_calls.h"
#include "support/month_record_fixture.h"
#include "support/record_token.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::plantRecord;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;
using State = MonthRecord::State;

// The game's code is part of the name, so two games in one directory keep separate records.
TEST(MonthRecord, IsNamedAfterTheGameAndHidden) {
  EXPECT_EQ(monthRecordName("MARPLEX"), ".MARPLEX.MONTH");
  EXPECT_EQ(monthRecordName("ZENDAL"), ".ZENDAL.MONTH");
}

TEST(MonthRecord, WrittenIsReadBackAndReplacesTheOld) {
  TempDirectory door;
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "MARPLEX").state, State::Missing);
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 11}), 0);
  EXPECT_EQ(testing::readRecord(door / ".MARPLEX.MONTH"), "MARPLEX 2026-11 handled TOKEN\n");
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 12}), 0);
  EXPECT_EQ(testing::readRecord(door / ".MARPLEX.MONTH"), "MARPLEX 2026-12 handled TOKEN\n");
  const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(record.state, State::Held);
  EXPECT_EQ(record.month, (HandledMonth{2026, 12}));
  // The record is looked up by the game's name, so another game finds none at all: Missing, not
  // Untrusted.
  EXPECT_EQ(readMonthRecord(realSystemCalls(), door.path(), "ZENDAL").state, State::Missing);
  // The whole listing is compared, so a temporary file left behind by either write would fail
  // here.
  EXPECT_EQ(door.names(), std::vector<std::string>{".MARPLEX.MONTH"});
}

TEST(MonthRecord, ATemporaryLeftByAKilledRunIsReplaced) {
  TempDirectory door;
  // The leftover stands under the very name that the write creates exclusively; unless it is
  // removed first, the open fails with EEXIST.
  writeFile(door / ".MARPLEX.MONTH.new", "MARPLEX 20");
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2027, 1}), 0);
  EXPECT_EQ(testing::readRecord(door / ".MARPLEX.MONTH"), "MARPLEX 2027-01 handled TOKEN\n");
  EXPECT_EQ(door.names(), std::vector<std::string>{".MARPLEX.MONTH"});
}

TEST(MonthRecord, AFailedWriteLeavesTheOldRecord) {
  // Each of these, failing at its first use, stops the write before the new file has taken the old
  // one's name. The directory is synced after the rename, so the first Fsync is the new file's.
  for (const testing::Call call :
       {testing::Call::Open, testing::Call::Pwrite, testing::Call::Fsync, testing::Call::Rename}) {
    SCOPED_TRACE(testing::callName(call));
    TempDirectory door;
    plantRecord(door, "MARPLEX 2026-10\n");
    testing::FaultySystemCalls calls;
    calls.failCall(1, EIO, call);
    EXPECT_EQ(writeMonthRecord(calls, door.path(), "MARPLEX", {2026, 11}), EIO);
    // Confirms that the EIO came from the planned fault.
    EXPECT_TRUE(calls.faultHit);
    // The old record is compared byte for byte and not read as a record, since its text has
    // neither state nor token.
    EXPECT_EQ(testing::readRecord(door / ".MARPLEX.MONTH"), "MARPLEX 2026-10\n");
    // The temporary file must be gone as well, or its name would be listed here.
    EXPECT_EQ(door.names(), std::vector<std::string>{".MARPLEX.MONTH"});
  }
}

TEST(MonthRecord, ATornOrForeignRecordCountsAsNone) {
  // The mode is 0644 throughout, so the text alone can be the reason. Several are near misses that
  // differ from a good record in one point: month 13, a token of 15 digits instead of 16, capitals
  // in the token, or a second line after a good first one.
  testing::expectEachCountsAsNone({
      {"cut short", "MARPLEX 2026-1", 0644, "it is torn or holds no month of MARPLEX"},
      {"empty", "", 0644, "it is torn or holds no month of MARPLEX"},
      {"another game's", "ZENDAL 2026-11 handled 0123456789abcdef\n", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"no month", "MARPLEX 2026-13 handled 0123456789abcdef\n", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"more after it",
       "MARPLEX 2026-11 handled 0123456789abcdef\nMARPLEX 2026-12 handled 0123456789abcdef\n",
       0644, "it is torn or holds no month of MARPLEX"},
      {"a CR alone", "MARPLEX 2026-11 handled 0123456789abcdef\r", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"an unknown state", "MARPLEX 2026-11 done 0123456789abcdef\n", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"a token cut short", "MARPLEX 2026-11 pending 0123456789abcde\n", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"a token in capitals", "MARPLEX 2026-11 handled 0123456789ABCDEF\n", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"a CR before its CR LF", "MARPLEX 2026-11 handled 0123456789abcdef\r\r\n", 0644,
       "it is torn or holds no month of MARPLEX"},
  });
}

// Each write carries a new token, and a reset pending is read back as such.
TEST(MonthRecord, EachWriteHasANewTokenAndAPendingResetIsKept) {
  TempDirectory door;
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 11}, true), 0);
  EXPECT_EQ(testing::readRecord(door / ".MARPLEX.MONTH"), "MARPLEX 2026-11 pending TOKEN\n");
  const MonthRecord pending = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(pending.state, State::Held);
  EXPECT_EQ(pending.month, (HandledMonth{2026, 11}));
  EXPECT_TRUE(pending.resetPending);
  EXPECT_EQ(pending.token.size(), 16u);
  // The same month is written again, now without the pending flag, so a difference between the
  // tokens cannot come from the month.
  ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 11}), 0);
  const MonthRecord handled = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_FALSE(handled.resetPending);
  EXPECT_NE(handled.token, pending.token);
  EXPECT_EQ(recordStamp("MARPLEX", handled), "MARPLEX 2026-11 handled " + handled.token);
  EXPECT_EQ(recordStamp("MARPLEX", pending), "MARPLEX 2026-11 pending " + pending.token);
  // A default MonthRecord is Missing, and its stamp says none without a month or token.
  EXPECT_EQ(recordStamp("MARPLEX", MonthRecord{}), "MARPLEX none");
  EXPECT_EQ(shownStamp(recordStamp("MARPLEX", pending)), "2026-11, reset pending");
  EXPECT_EQ(shownStamp(recordStamp("MARPLEX", handled)), "2026-11, handled");
  EXPECT_EQ(shownStamp("MARPLEX none"), "none");
  EXPECT_EQ(stampedGame("MARPLEX none"), "MARPLEX");
}

// The record has one format, the one written: the month alone, or a state without its token,
// is no record of this program's.
TEST(MonthRecord, ARecordOfAnyOtherFormatCountsAsNone) {
  testing::expectEachCountsAsNone({
      {"the month alone", "MARPLEX 2026-11\n", 0644, "it is torn or holds no month of MARPLEX"},
      {"the month alone, by CR LF", "MARPLEX 2026-11\r\n", 0644,
       "it is torn or holds no month of MARPLEX"},
      {"a state without a token", "MARPLEX 2026-11 handled\n", 0644,
       "it is torn or holds no month of MARPLEX"},
  });
}

// A record edited on DOS, or by an editor that writes CR LF, still holds its month.
TEST(MonthRecord, ARecordEndedByCrLfHoldsItsMonth) {
  TempDirectory door;
  // One CR directly before the final LF is accepted, while two are refused above. The token read
  // back must be free of the CR.
  plantRecord(door, "MARPLEX 2026-11 pending 0123456789abcdef\r\n");
  const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
  EXPECT_EQ(record.state, MonthRecord::State::Held);
  EXPECT_EQ(record.month, (HandledMonth{2026, 11}));
  EXPECT_TRUE(record.resetPending);
  EXPECT_EQ(record.token, "0123456789abcdef");
  EXPECT_EQ(record.why, "");
}

// Each refusal departs in one field from a status that passes, so it has a single cause. The owner
// must be the given user or 0, the mode bits 0022 must be clear, and the link count must be 1.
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
  // 0620 & 0022 leaves 0020, the group's write bit. Ownership does not outweigh it: root's own
  // record is refused even when root asks.
  info.permissions = 0620;
  EXPECT_FALSE(isOwnRecord(info, 0));
  info.permissions = 0600;
  info.links = 2;
  EXPECT_FALSE(isOwnRecord(info, 0));
}

}  // namespace
}  // namespace talmor
