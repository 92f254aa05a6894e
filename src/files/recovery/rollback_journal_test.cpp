#include "files/journal/rollback_journal.h"

#include <gtest/gtest.h>

#include "base/visible_bytes.h"
#include "files/journal/month_record.h"
#include "files/recovery/journal_recovery.h"
#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/renumbered_devices.h"
#include "support/rollback_journal_fixture.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::JournalRecovery;
using testing::readFile;
using testing::writeFile;

// An origin as the journal records it.
AppendOrigin originOf(std::string name, bool existed, std::int64_t length, std::int64_t start,
                      std::string replaced, FileIdentity identity = {}) {
  AppendOrigin origin;
  origin.name = std::move(name);
  origin.existed = existed;
  origin.identity = identity;
  origin.length = length;
  origin.start = start;
  origin.replaced = std::move(replaced);
  return origin;
}

const std::vector<AppendOrigin> origins = {
    originOf("TALMOR.ASC", true, 13, 12, std::string("\x1a", 1), {2049, 77}),
    originOf("talmor.ans", true, 30, 6,
             std::string("\x1a\0SAUCE00\r\n", 11) + std::string(13, '\xff'), {2049, 78}),
    originOf("TALMOR.NEW", false, 0, 0, ""),
};

bool same(const std::vector<AppendOrigin>& a, const std::vector<AppendOrigin>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].existed != b[i].existed || a[i].length != b[i].length ||
        a[i].start != b[i].start || a[i].replaced != b[i].replaced ||
        a[i].identity != b[i].identity || a[i].target != b[i].target) {
      return false;
    }
  }
  return true;
}

TEST(RollbackJournal, WhatIsWrittenIsReadBack) {
  const auto decoded = decodeJournal(encodeJournal(origins));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(same(*decoded, origins));
}

// The length each file is to have is in the journal itself, written before any file changes.
TEST(RollbackJournal, TheLengthsToComeAreReadBackWithTheirFiles) {
  auto expected = origins;
  expected[0].target = 20;
  expected[1].target = 50;
  const auto decoded = decodeJournal(encodeJournal(expected));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(same(*decoded, expected));
  EXPECT_EQ((*decoded)[0].longestLeft(), 20);
  EXPECT_EQ((*decoded)[1].longestLeft(), 50);
  EXPECT_EQ((*decoded)[2].longestLeft(), 0);
}

TEST(RollbackJournal, ATornJournalIsNone) {
  const std::string whole = encodeJournal(origins);
  // Cut short anywhere, as a power cut leaves a journal that was not synced whole.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(decodeJournal(whole.substr(0, length)));
  }
  // Any byte that did not reach the disk as it was written.
  for (std::size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE(at);
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(decodeJournal(changed));
  }
  // It is written once and ends with its checksum: anything after it is none of its bytes.
  EXPECT_FALSE(decodeJournal(whole + "x"));
  EXPECT_FALSE(decodeJournal(std::string(whole.size(), '\0')));  // pages never written
}

TEST(RollbackJournal, AJournalNamingAFileElsewhereIsNone) {
  for (const char* name : {"../TALMOR.ASC", "/etc/passwd", "", ".", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeJournal(encodeJournal({originOf(name, false, 0, 0, "")})));
  }
  // The replaced bytes must be what lies between the append point and the old end.
  EXPECT_FALSE(decodeJournal(encodeJournal({originOf("A", true, 10, 4, "xy")})));
  EXPECT_FALSE(decodeJournal(encodeJournal({originOf("A", false, 3, 3, "")})));
}

// A journal left by a run that stopped dead: the next TextFiles of the directory puts every
// file back, and the journal goes.
TEST_F(JournalRecovery, AValidJournalPutsBackEveryFile) {
  const std::string plain = "OLD PLAIN\r\n\x1a";
  const std::string ansi =
      "OLD ANSI\r\n\x1a"
      "SAUCE00 and the rest";
  writeFile(dir / "TALMOR.ASC", plain);
  writeFile(dir / "talmor.ans", ansi);
  {
    TextFiles run(realSystemCalls(), dir.path());
    run.beginAppendJournal({"TALMOR.ASC", "TALMOR.ANS", "TALMOR.NEW"});
    for (const char* name : {"TALMOR.ASC", "TALMOR.ANS", "TALMOR.NEW"}) {
      run.openForAppending(name);
      run.writeLine(std::string(700, 'n'));
      run.closeAllFiles();
    }
    run.writeAppends();
    // The run stops here, before its appends are made.
  }
  ASSERT_TRUE(testing::exists(journal()));
  ASSERT_NE(readFile(dir / "TALMOR.ASC"), plain);
  TextFiles next(realSystemCalls(), dir.path());
  EXPECT_EQ(recoverAppends(next, bulletins).kind, Recovery::RolledBack);
  EXPECT_EQ(readFile(dir / "TALMOR.ASC"), plain);
  EXPECT_EQ(readFile(dir / "talmor.ans"), ansi);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"TALMOR.ASC", "talmor.ans"}));
  EXPECT_EQ(recoverAppends(next, bulletins).kind, Recovery::NoJournal);
}

// The journal names the record of the month as it stood: it names its record's state in its
// own bytes, and reads back what it was written with.
TEST(RollbackJournal, NamesTheRecordItWasWrittenUnder) {
  const auto contents =
      readJournal(encodeJournal(origins, "MARPLEX 2026-11 pending 0123456789abcdef"));
  ASSERT_TRUE(contents);
  EXPECT_TRUE(same(contents->origins, origins));
  EXPECT_EQ(contents->recordStamp, "MARPLEX 2026-11 pending 0123456789abcdef");
  EXPECT_FALSE(readJournal(encodeJournal(origins, std::string(129, 'x'))));
}

// A run of `journalRecord`'s stamp cut off while it appended "HALF" to TALMOR.ASC ("OLD").
void cutOffRun(const testing::TempDirectory& dir, const std::string& stamp) {
  writeFile(dir / "TALMOR.ASC", "OLD\r\n");
  TextFiles run(realSystemCalls(), dir.path());
  run.beginAppendJournal({"TALMOR.ASC"}, stamp);
  run.openForAppending("TALMOR.ASC");
  run.writeLine("HALF");
  run.writeAppends();  // and stopped before the journal went
}

// A journal whose record of the month was replaced since guarded appends that were kept:
// it goes, nothing put back. One written under the record as it still is is taken back.
TEST_F(JournalRecovery, AJournalIsTakenBackOnlyUnderTheRecordItNames) {
  const struct {
    const char* what;
    bool recordBefore;    // a record of the month before exists when the journal is written
    bool recordReplaced;  // the month is recorded (pending) after it
    Recovery kind;
  } cases[] = {
      {"no record, none since", false, false, Recovery::RolledBack},
      {"a record, the same since", true, false, Recovery::RolledBack},
      {"no record, one since", false, true, Recovery::OutdatedJournalRemoved},
      {"a record, replaced since", true, true, Recovery::OutdatedJournalRemoved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDirectory door;
    if (c.recordBefore) {
      ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 10}), 0);
    }
    cutOffRun(door,
              recordStamp("MARPLEX", readMonthRecord(realSystemCalls(), door.path(), "MARPLEX")));
    if (c.recordReplaced) {
      ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "MARPLEX", {2026, 11}, true), 0);
    }
    TextFiles next(realSystemCalls(), door.path());
    const RecoveryOutcome outcome = recoverAppends(next, bulletins);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(readFile(door / "TALMOR.ASC"),
              c.kind == Recovery::RolledBack ? "OLD\r\n" : "OLD\r\nHALF\r\n");
    EXPECT_FALSE(testing::exists(door / rollbackJournalName));
    if (c.kind == Recovery::OutdatedJournalRemoved) {
      EXPECT_EQ(recoveryReason(outcome, "/srv/door", false),
                "the journal .TALMOR.JNL in " + visibleBytes(shownPath("/srv/door")) +
                    std::string(" is older than the record of "
                            "the month (the record .MARPLEX.MONTH was written since: 2026-11, "
                            "reset pending, not ") +
                    (c.recordBefore ? "2026-10, handled" : "none") +
                    "): it is removed and nothing is put back");
    }
  }
}

// A journal in any other format than this version's is none of this run's, whatever it names:
// it and the bulletins are left as they are. What a power cut leaves of a journal being
// written (nothing, a start of its header, pages never written, a part) is torn, and goes.
TEST_F(JournalRecovery, AJournalInAnyOtherFormatIsLeftUntouched) {
  cutOffRun(dir, "MARPLEX none");
  const std::string whole = readFile(journal());
  const std::string header = "TALMOR ROLLBACK JOURNAL 3\r\n";
  ASSERT_EQ(whole.substr(0, header.size()), header);
  const std::string body = whole.substr(header.size());
  const struct {
    const char* what;
    std::string bytes;
    Recovery kind;
  } cases[] = {
      {"an earlier header", "TALMOR ROLLBACK JOURNAL 2\r\n" + body, Recovery::ForeignJournal},
      {"the first header", "TALMOR ROLLBACK JOURNAL 1\r\n" + std::string(40, '\0'),
       Recovery::ForeignJournal},
      {"a later header", "TALMOR ROLLBACK JOURNAL 4\r\n" + body, Recovery::ForeignJournal},
      {"another program's text", "JOURNAL\r\n", Recovery::ForeignJournal},
      {"larger than any journal", whole + std::string(4 << 20, 'x'), Recovery::ForeignJournal},
      {"empty", "", Recovery::TornJournalRemoved},
      {"a start of the header", "TALMOR ROLL", Recovery::TornJournalRemoved},
      {"pages never written", std::string(whole.size(), '\0'), Recovery::TornJournalRemoved},
      {"cut short", whole.substr(0, whole.size() - 1), Recovery::TornJournalRemoved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(journal(), c.bytes);
    testing::setMode(journal(), 0600);
    TextFiles next(realSystemCalls(), dir.path());
    const RecoveryOutcome outcome = recoverAppends(next, bulletins);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(readFile(dir / "TALMOR.ASC"), "OLD\r\nHALF\r\n");
    if (c.kind == Recovery::ForeignJournal) {
      EXPECT_EQ(readFile(journal()), c.bytes);
      EXPECT_EQ(recoveryReason(outcome, "/srv/door", false),
                "the journal .TALMOR.JNL in " + visibleBytes(shownPath("/srv/door")) +
                    " is not this run's own (it is not in the format of this version's "
                    "journals): it is left as it is and nothing is put back; remove it if no run "
                    "of this user's was cut off");
    } else {
      EXPECT_FALSE(testing::exists(journal()));
    }
  }
}

// After a reboot: every regular file's device number changed (the file system numbered anew),
// and on a file system without stable inode numbers the inode numbers too. A bulletin on the
// journal's own file system is named by its inode there; where inode numbers are not stable
// (vfat, exFAT, FUSE, SMB), the identity is not compared and the length and bytes decide.
TEST_F(JournalRecovery, ABulletinIsFoundAgainAfterAReboot) {
  const struct {
    const char* what;
    std::uint64_t inodeShift;
    std::uint64_t type;
    Recovery kind;
  } cases[] = {
      {"ext4, a new device number", 0, 0xEF53, Recovery::RolledBack},
      {"ext4, new inode numbers", 7, 0xEF53, Recovery::StaleJournalRemoved},
      {"vfat, new inode numbers", 7, 0x4d44, Recovery::RolledBack},
      {"exFAT, new inode numbers", 7, 0x2011BAB0, Recovery::RolledBack},
      {"FUSE, new inode numbers", 7, 0x65735546, Recovery::RolledBack},
      {"SMB2, new inode numbers", 7, 0xFE534D42, Recovery::RolledBack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDirectory door;
    cutOffRun(door, "MARPLEX none");
    testing::RenumberedDevices rebooted(0x10000, c.inodeShift, c.type);
    TextFiles next(rebooted, door.path());
    EXPECT_EQ(recoverAppends(next, bulletins).kind, c.kind);
    EXPECT_EQ(readFile(door / "TALMOR.ASC"),
              c.kind == Recovery::RolledBack ? "OLD\r\n" : "OLD\r\nHALF\r\n");
    EXPECT_FALSE(testing::exists(door / rollbackJournalName));
  }
}

TEST_F(JournalRecovery, ATornJournalIsRemovedAndNothingElseTouched) {
  writeFile(dir / "TALMOR.ASC", "OLD\r\n");
  const std::string whole = encodeJournal({originOf("TALMOR.ASC", true, 5, 5, "")});
  writeFile(journal(), whole.substr(0, whole.size() / 2));
  TextFiles next(realSystemCalls(), dir.path());
  EXPECT_EQ(recoverAppends(next, bulletins).kind, Recovery::TornJournalRemoved);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"TALMOR.ASC"}));
  EXPECT_EQ(readFile(dir / "TALMOR.ASC"), "OLD\r\n");
}

TEST_F(JournalRecovery, AJournalOfOtherFilesIsRemovedUnused) {
  writeFile(dir / "DOOR.CFG", "config");
  writeFile(journal(), encodeJournal({originOf("DOOR.CFG", false, 0, 0, "")}));
  TextFiles next(realSystemCalls(), dir.path());
  EXPECT_EQ(recoverAppends(next, bulletins).kind, Recovery::StaleJournalRemoved);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"DOOR.CFG"}));
}

TEST_F(JournalRecovery, KeptAppendsLeaveNoJournal) {
  TextFiles run(realSystemCalls(), dir.path());
  run.beginAppendJournal({"TALMOR.ASC"});
  EXPECT_FALSE(testing::exists(journal()));  // written once every byte is known
  run.openForAppending("TALMOR.ASC");
  run.writeLine("kept");
  run.closeAllFiles();
  EXPECT_FALSE(testing::exists(journal()));
  run.writeAppends();
  EXPECT_TRUE(testing::exists(journal()));
  run.keepAppends();
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"TALMOR.ASC"}));
  EXPECT_EQ(readFile(dir / "TALMOR.ASC"), "kept\r\n");
}

}  // namespace
}  // namespace talmor
