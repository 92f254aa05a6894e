#include "files/rollback_journal.h"

#include <gtest/gtest.h>

#include "base/visible_bytes.h"
#include "files/journal_recovery.h"
#include "files/month_record.h"
#include "files/text_files.h"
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

TEST(RollbackJournal, TheRecordsOfTheLengthsToComeAreReadBackWithTheirFiles) {
  const std::string whole = encodeJournal(origins);
  const std::string both = whole + encodeTarget(whole, 1, 50) + encodeTarget(whole, 0, 20);
  auto expected = origins;
  expected[1].target = 50;
  expected[0].target = 20;
  const auto decoded = decodeJournal(both);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(same(*decoded, expected));
  EXPECT_EQ((*decoded)[0].longestLeft(), 20);
  EXPECT_EQ((*decoded)[1].longestLeft(), 50);
  EXPECT_EQ((*decoded)[2].longestLeft(), 0);
  // A record of another journal, or for an origin it does not have, ends the records.
  const std::string other = encodeJournal({origins[0]});
  EXPECT_FALSE((*decodeJournal(whole + encodeTarget(other, 0, 20)))[0].target);
  EXPECT_FALSE(decodeJournal(whole + encodeTarget(whole, 3, 20) + encodeTarget(whole, 0, 20)));
  // Cut short in its last record, the journal keeps the records before it.
  const auto cut = decodeJournal(both.substr(0, both.size() - 5));
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)[1].target, 50);
  EXPECT_FALSE((*cut)[0].target);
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
  // A record being added at the cut is none: its file was not written yet. Anything longer
  // than one record that is not a record is no journal.
  const auto tornRecord = decodeJournal(whole + "x");
  ASSERT_TRUE(tornRecord);
  EXPECT_TRUE(same(*tornRecord, origins));
  EXPECT_FALSE(decodeJournal(whole + std::string(25, 'x')));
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

// A journal of the version before, of one file: the same without the record, the journal's
// device and the target, which followed it as a record of its own. Its checksum (FNV-1a, as the
// journal's) is made here, as that version made it.
std::string earlierJournal(const std::string& journal) {
  const std::string header = "TALMOR ROLLBACK JOURNAL 3\r\n";
  EXPECT_EQ(journal.substr(0, header.size()), header);
  const std::size_t stampLength = static_cast<unsigned char>(journal[header.size()]);
  const std::size_t bodyStart = header.size() + 8 + stampLength + 8;  // and the device
  // The origins, the last 8 bytes of which are the one origin's target, plus one.
  const std::string body = journal.substr(bodyStart, journal.size() - 8 - bodyStart);
  std::uint64_t target = 0;
  for (std::size_t i = 8; i-- > 0;) {
    target = (target << 8) | static_cast<unsigned char>(body[body.size() - 8 + i]);
  }
  std::string out = "TALMOR ROLLBACK JOURNAL 2\r\n" + body.substr(0, body.size() - 8);
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : out) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  for (int i = 0; i < 8; ++i) out += static_cast<char>((hash >> (8 * i)) & 0xFF);
  return out + encodeTarget(out, 0, static_cast<std::int64_t>(target - 1));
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

// A journal of the version before names no record: it is taken back only when no record of
// the door's games is as new as it is.
TEST_F(JournalRecovery, AJournalOfTheVersionBeforeGivesWayToANewerRecord) {
  const struct {
    const char* what;
    bool recordBefore;  // written before the journal
    bool recordAfter;   // written after it
    Recovery kind;
  } cases[] = {
      {"no record", false, false, Recovery::RolledBack},
      {"an older record", true, false, Recovery::RolledBack},
      {"a newer record", false, true, Recovery::OutdatedJournalRemoved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDirectory door;
    if (c.recordBefore) {
      ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "ZENDAL", {2026, 10}), 0);
    }
    cutOffRun(door, "");
    writeFile(door / rollbackJournalName, earlierJournal(readFile(door / rollbackJournalName)));
    testing::setMode(door / rollbackJournalName, 0600);
    if (c.recordAfter) {
      ASSERT_EQ(writeMonthRecord(realSystemCalls(), door.path(), "ZENDAL", {2026, 11}), 0);
    }
    // A host that keeps no modification time (Windows, here) cannot tell an older record from
    // a newer one: the journal then always gives way to a record.
    FileStatus journal;
    ASSERT_EQ(realSystemCalls().stat(door / rollbackJournalName, false, journal), 0);
    const Recovery kind = c.recordBefore && journal.modified == 0
                              ? Recovery::OutdatedJournalRemoved
                              : c.kind;
    TextFiles next(realSystemCalls(), door.path());
    const RecoveryOutcome outcome = recoverAppends(next, bulletins, {"MARPLEX", "ZENDAL"});
    EXPECT_EQ(outcome.kind, kind);
    EXPECT_EQ(readFile(door / "TALMOR.ASC"),
              kind == Recovery::RolledBack ? "OLD\r\n" : "OLD\r\nHALF\r\n");
    EXPECT_FALSE(testing::exists(door / rollbackJournalName));
    if (c.recordAfter) {
      EXPECT_EQ(outcome.why,
                "it was written by the version before, and the record .ZENDAL.MONTH (2026-11, "
                "handled) is not older than it");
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
