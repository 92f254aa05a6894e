// Dry runs: nothing in the door directory changes, and what is shown is what a run then does.
#include "run/dry_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/visible_bytes.h"
#include "support/crashing_system_calls.h"
#include "support/dry_run_fixture.h"
#include "support/faulty_system_calls.h"
#include "support/record_token.h"
#include "support/run_harness.h"
#include "support/sauce_bytes.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::snapshot;
using testing::writeDoor;
using testing::writeFile;

TEST(VisibleBytes, ShowEveryByteUnambiguously) {
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"Harbour Light BBS", "Harbour Light BBS"},
      {"\x1b[1;33m03/93\r\n", "\\x1b[1;33m03/93\\x0d\\x0a"},
      {"a\\x1b", "a\\\\x1b"},
      {std::string("\0\x1a\x7f\x80\xff~ ", 7), "\\x00\\x1a\\x7f\\x80\\xff~ "},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visibleBytes(c.bytes), c.shown);
  }
}

// Whatever system call fails, and however, a dry run still changes nothing.
TEST(DryRun, ChangesNothingWhateverCallFails) {
  RunHarness door;
  writeDoor(door);
  writeFile(door.file("TALMOR.ANS"), "\x1b[2J\r\nDRAWN\r\n\x1a");
  const auto before = snapshot(door.directory.path());
  testing::FaultySystemCalls counting;
  ASSERT_EQ(door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993", counting).status, 0);
  const std::size_t callCount = counting.calls.size();
  ASSERT_GT(callCount, 20u);
  int runs = 0;
  for (std::size_t number = 1; number <= callCount; ++number) {
    for (const int error : {EIO, EACCES, ENOENT, 0}) {
      SCOPED_TRACE("call " + std::to_string(number) + " " +
                   testing::callName(counting.calls[number - 1]) + " errno " +
                   std::to_string(error));
      testing::FaultySystemCalls calls;
      calls.failCall(number, error);
      const auto result = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993", calls);
      EXPECT_TRUE(result.status == 0 || result.status == 255);
      ASSERT_EQ(snapshot(door.directory.path()), before);
      ++runs;
    }
  }
  EXPECT_GT(runs, 80);
}

// In front of a SAUCE record, the listing says where the run writes first, then where the
// record (and its comment block) that it writes behind the new lines starts.
TEST(DryRun, NamesWhereTheSauceRecordStarts) {
  const std::string drawn = "\x1b[2J\r\nDRAWN\r\n";                  // 13 bytes
  const std::string comments = testing::sauceComments({"BY ANNA"});  // 69 bytes
  const struct {
    const char* what;
    std::string bytes;
    const char* where;
  } cases[] = {
      {"a byte 26 and a record", drawn + "\x1a" + testing::sauceRecord(13),
       "142 bytes now; over the byte 26 at byte 13, in front of its SAUCE record at byte 14, "
       "whose file size and count of lines are brought up to date"},
      {"a record alone, that counts no lines", drawn + testing::sauceRecord(13, 0, 0),
       "141 bytes now; in front of its SAUCE record at byte 13, whose file size is brought up "
       "to date"},
      {"a byte 26, a comment block and a record",
       drawn + "\x1a" + comments + testing::sauceRecord(13, 1),
       "211 bytes now; over the byte 26 at byte 13, in front of its SAUCE comment block at byte "
       "14 and its record at byte 83, whose file size and count of lines are brought up to date"},
      {"a comment block and a record", drawn + comments + testing::sauceRecord(13, 1),
       "210 bytes now; in front of its SAUCE comment block at byte 13 and its record at byte 82, "
       "whose file size and count of lines are brought up to date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness door;
    writeDoor(door);
    writeFile(door.file("TALMOR.ANS"), c.bytes);
    const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
    ASSERT_EQ(dry.status, 0);
    EXPECT_NE(dry.console.find("\r\nAppend to TALMOR.ANS (" + std::string(c.where) + "):\r\n"),
              std::string::npos)
        << dry.console;
  }
}

// After a run whose reset could not delete the score file, a run would enter nothing again.
TEST(DryRun, ShowsThatAMonthAlreadyEnteredIsLeft) {
  RunHarness door;
  door.writeExampleDoor();
  testing::setMode(door.file("MARPLEX.SCO"), 0444);
  ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
  const auto before = snapshot(door.directory.path());
  const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(dry.status, 0);
  EXPECT_NE(dry.console.find("\r\nLeave TALMOR.ASC as it is: it already ends with this entry.\r\n"
                             "Leave TALMOR.ANS as it is: it already ends with this entry.\r\n"
                             "Delete, in this order:\r\n  nothing\r\nLeave:\r\n"),
            std::string::npos)
      << dry.console;
  EXPECT_EQ(snapshot(door.directory.path()), before);
}

}  // namespace
}  // namespace talmor

namespace talmor {
namespace {

// The listing of a dry run: its console after the heading, which names the directory.
std::string listingOf(const std::string& console) {
  const auto heading = console.find("== Dry run");
  return heading == std::string::npos ? std::string()
                                      : console.substr(console.find("\r\n", heading) + 2);
}

// A run killed while it wrote the bulletins leaves its journal. A dry run's listing then
// begins with the rollback that the next run makes, and goes on with what that run then
// appends and deletes, byte for byte. The rollback lists only the bulletins whose bytes it
// changes: one that the killed run had not written yet is not put back.
TEST(DryRun, WithAJournalShowsTheRollbackAndThePlanAfterIt) {
  const struct {
    const char* what;
    std::optional<std::string> ansi;  // TALMOR.ANS before the killed run, when there is one
  } doors[] = {
      {"a plain bulletin alone", std::nullopt},
      {"both bulletins", std::string("OLD ANSI\r\n")},
  };
  for (const auto& d : doors) {
    SCOPED_TRACE(d.what);
    const auto prepare = [&](RunHarness& door) {
      writeDoor(door);
      writeFile(door.file("TALMOR.ASC"), "OLD\r\n\x1a");
      if (d.ansi) writeFile(door.file("TALMOR.ANS"), *d.ansi);
    };
    RunHarness clean;
    prepare(clean);
    const auto cleanDry = clean.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
    ASSERT_EQ(cleanDry.status, 0);
    const std::string cleanListing = listingOf(cleanDry.console);
    testing::CrashingSystemCalls counted(clean.directory.path(), 0);
    ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
    const auto after = snapshot(clean.directory.path());

    const std::string legendEnd = "is \\x0d\\x0a.)\r\n";
    std::size_t journals = 0;
    std::size_t pending = 0;   // kills that left the reset pending beside the journal
    std::size_t ansiKept = 0;  // kills before the ANSI bulletin was written, after the plain
    for (std::size_t stop = 1; stop <= counted.calls; ++stop) {
      RunHarness door;
      prepare(door);
      testing::CrashingSystemCalls calls(door.directory.path(), stop);
      EXPECT_THROW(door.run("MARPLEX DOOR.CFG", "04-01-1993", calls), testing::Killed);
      calls.endProgram(testing::PowerCut::NothingLost);
      if (!testing::exists(door.file(".TALMOR.JNL"))) continue;
      SCOPED_TRACE("stopped before call " + std::to_string(stop));
      ++journals;
      const auto killed = snapshot(door.directory.path());
      const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
      ASSERT_EQ(dry.status, 0);
      EXPECT_EQ(snapshot(door.directory.path()), killed);

      // The plan after the rollback is the plan of the door as it was before the killed run.
      std::string expected = cleanListing;
      const bool plainChanged = readFile(door.file("TALMOR.ASC")) != "OLD\r\n\x1a";
      const bool ansiThere = testing::exists(door.file("TALMOR.ANS"));
      const std::string ansiNow = ansiThere ? readFile(door.file("TALMOR.ANS")) : "";
      const bool ansiChanged = d.ansi ? ansiNow != *d.ansi : !ansiNow.empty();
      const std::string listing = listingOf(dry.console);
      const bool torn = listing.find(
                            "Remove .TALMOR.JNL: a run was cut off before it changed "
                            "the bulletins.\r\n") != std::string::npos;
      std::string rollback;
      if (testing::exists(door.file(".MARPLEX.MONTH")) &&
          testing::readRecord(door.file(".MARPLEX.MONTH")) == "MARPLEX 1993-03 pending TOKEN\n") {
        // Killed once the bulletins held the month, before its journal went: the journal is
        // outdated, and what is left is the reset.
        ++pending;
        EXPECT_NE(dry.reasons.find(
                      "talmor: .MARPLEX.MONTH in " + door.shownDirectory() +
                      " says a run wrote the month 1993-03 into the bulletins and was cut off "
                      "before its reset ended: a run would finish the reset and leave the "
                      "bulletins as they are\n"),
                  std::string::npos)
            << dry.reasons;
        // No appends, so the bulletins are no more than files the reset leaves.
        expected.erase(
            expected.find("Append to TALMOR.ASC"),
            expected.find("Delete, in this order:") - expected.find("Append to TALMOR.ASC"));
        for (const std::string bulletin : {"TALMOR.ANS", "TALMOR.ASC"}) {
          const std::string line = "  " + bulletin + ": a bulletin\r\n";
          expected.replace(expected.find(line), line.size(),
                           "  " + bulletin + ": not a data file\r\n");
        }
        rollback = "Remove .TALMOR.JNL: the run that wrote it finished the bulletins.\r\n";
      } else if (torn) {
        // Nothing changed yet: at most an ANSI bulletin created, still empty.
        EXPECT_FALSE(plainChanged || ansiChanged);
        rollback = "Remove .TALMOR.JNL: a run was cut off before it changed the bulletins.\r\n";
      } else {
        // The last file of the journal first; a bulletin that holds its bytes is not named.
        ASSERT_TRUE(plainChanged || ansiChanged);
        if (ansiChanged) {
          rollback += d.ansi ? "Put back TALMOR.ANS to 10 bytes: a run was cut off\r\n"
                             : "Remove TALMOR.ANS: a run was cut off\r\n";
        }
        if (plainChanged) rollback += "Put back TALMOR.ASC to 6 bytes: a run was cut off\r\n";
        rollback += "Remove .TALMOR.JNL, the journal of that run.\r\n";
        if (d.ansi && plainChanged && !ansiChanged) ++ansiKept;
        const auto once = [&](const std::string& name, const std::string& length) {
          const std::string now = "Append to " + name + " (" + length + " bytes now;";
          ASSERT_NE(expected.find(now), std::string::npos);
          expected.replace(expected.find(now), now.size(),
                           "Append to " + name + " (" + length + " bytes once put back;");
        };
        if (plainChanged) once("TALMOR.ASC", "6");
        if (d.ansi && ansiChanged) once("TALMOR.ANS", "10");
      }
      expected.insert(expected.find(legendEnd) + legendEnd.size(), rollback);
      // Killed while it wrote the record of the month: its temporary copy is left, and listed
      // where the host lists names that begin with a dot (Windows hides files by an attribute,
      // and leaves such names out of the listing, as it does .HIDDEN.USR).
      const std::string hidden = "  .HIDDEN.USR: hidden\r\n";
      if (testing::exists(door.file(".MARPLEX.MONTH.new")) &&
          expected.find(hidden) != std::string::npos) {
        expected.insert(expected.find(hidden) + hidden.size(), "  .MARPLEX.MONTH.new: hidden\r\n");
      }
      EXPECT_EQ(listing, expected);

      // The next run does just that.
      const auto real = door.run("MARPLEX DOOR.CFG", "04-01-1993");
      EXPECT_EQ(real.status, 0);
      EXPECT_EQ(snapshot(door.directory.path()), after);
    }
    EXPECT_GT(journals, 3u);
    EXPECT_GT(pending, 0u);
    if (d.ansi) {
      EXPECT_GT(ansiKept, 0u);
    }
  }
}

// A journal the dry run cannot read, a run as the same user cannot read either: both fail
// before they change anything, and the dry run says why.
TEST(DryRun, AJournalThatCannotBeReadIsSaid) {
  RunHarness door;
  writeDoor(door);
  writeFile(door.file(".TALMOR.JNL"), "journal");
  const auto before = snapshot(door.directory.path());
  testing::FaultySystemCalls logged;
  door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993", logged);
  // Looked for by its name in the door directory. The call is counted among the calls of its
  // kind: how many reads of /proc/locks come before it depends on the machine's other locks.
  const auto journal = std::find(logged.paths.begin(), logged.paths.end(), ".TALMOR.JNL");
  ASSERT_NE(journal, logged.paths.end());
  const auto at = journal - logged.paths.begin();
  const testing::Call kind = logged.calls[static_cast<std::size_t>(at)];
  const auto ofKind = std::count(logged.calls.begin(), logged.calls.begin() + at + 1, kind);
  testing::FaultySystemCalls calls;
  calls.failCall(static_cast<std::size_t>(ofKind), EACCES, kind);
  const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993", calls);
  EXPECT_TRUE(calls.faultHit);
  EXPECT_EQ(dry.status, 255);
  EXPECT_EQ(dry.reasons,
            "talmor: the journal .TALMOR.JNL of a run that was cut off cannot be read "
            "(access refused): a run would fail before it changed anything\n"
            "talmor: cannot read .TALMOR.JNL in " +
                door.shownDirectory() + ": access refused\n");
  EXPECT_EQ(dry.console.find("== Dry run"), std::string::npos);
  EXPECT_EQ(snapshot(door.directory.path()), before);
}

}  // namespace
}  // namespace talmor
