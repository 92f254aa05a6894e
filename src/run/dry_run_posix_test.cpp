// Dry runs in door directories that only a POSIX host has: names, dot files and directories
// among the data files, and other programs' locks on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files/journal/rollback_journal.h"
#include "support/dry_run_fixture.h"
#include "support/faulty_system_calls.h"
#include "support/lock_holder.h"
#include "support/record_token.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::snapshot;
using testing::writeDoor;
using testing::writeFile;

// The bytes that visibleBytes shows.
std::string unescape(const std::string& shown) {
  std::string bytes;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] != '\\') {
      bytes += shown[at];
    } else if (shown[at + 1] == '\\') {
      bytes += '\\';
      ++at;
    } else {
      bytes += static_cast<char>(std::stoi(shown.substr(at + 2, 2), nullptr, 16));
      at += 3;
    }
  }
  return bytes;
}

// What a dry run's listing says, read back.
struct Shown {
  struct Append {
    std::string where;  // the text in parentheses
    std::string bytes;
  };
  std::map<std::string, Append> appends;
  std::vector<std::string> deleted;
  std::map<std::string, std::string> left;
  std::string recordedMonth;  // "Record the month 1993-03 as handled in .MARPLEX.MONTH."
  std::string recordName;
};

Shown readListing(const std::string& console) {
  Shown shown;
  std::istringstream lines(console);
  std::string line;
  std::string section;
  std::string appendingTo;
  bool inListing = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("== Dry run", 0) == 0) inListing = true;
    if (!inListing) continue;
    std::smatch match;
    if (std::regex_match(line, match, std::regex("Append to (.*) \\((.*)\\):"))) {
      section = "append";
      appendingTo = unescape(match[1]);
      shown.appends[appendingTo].where = match[2];
    } else if (std::regex_match(line, match,
                                std::regex("Record the month (.*) as handled in (.*)\\."))) {
      section.clear();
      shown.recordedMonth = match[1];
      shown.recordName = unescape(match[2]);
    } else if (line == "Delete, in this order:") {
      section = "delete";
    } else if (line == "Leave:") {
      section = "leave";
    } else if (section == "append" && line.rfind("  |", 0) == 0) {
      shown.appends[appendingTo].bytes += unescape(line.substr(3));
    } else if (section == "delete" && line.rfind("  ", 0) == 0 && line != "  nothing") {
      shown.deleted.push_back(unescape(line.substr(2)));
    } else if (section == "leave" && line.rfind("  ", 0) == 0 && line != "  nothing") {
      const auto colon = line.find(": ");
      shown.left[unescape(line.substr(2, colon - 2))] = line.substr(colon + 2);
    }
  }
  return shown;
}

// Where a run writes, by the listing's words: "a new file", "... at its end", "... at byte N".
std::size_t startOf(const Shown::Append& append, const std::string& before) {
  std::smatch match;
  if (std::regex_search(append.where, match, std::regex("at byte ([0-9]+)"))) {
    return std::stoul(match[1]);
  }
  return append.where == "a new file" ? 0 : before.size();
}

std::string sauceRecord(std::uint32_t size) {
  std::string bytes = "SAUCE00" + std::string(83, ' ');
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
  bytes += std::string(10, '\0') + '\x01' + std::string(23, '\0');  // one comment line
  return bytes;
}

TEST(DryRun, ShowsTheBytesOfEachAppendAndEveryDeletionInOrder) {
  RunHarness door;
  writeDoor(door);
  const auto before = snapshot(door.directory.path());
  const auto result = door.runCommand({"-n", "marplex", "door.cfg"}, "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons,  // the other game's score file as it would go
            "talmor: RO.USR would not be deleted: read-only\n"
            "talmor: Z.USR would not be deleted: it comes after RO.USR\n"
            "talmor: ZENDAL.SCO, the score file of Zendal Quiz, would be deleted with this game's "
            "data files: each game needs a directory of its own\n");
  const std::string blanks32(32, ' ');
  const std::string blanks27(27, ' ');
  EXPECT_EQ(result.console,
            testing::completeRunConsole() + "\r\n" + "== Dry run: nothing has been changed. In " +
                door.directory.path() +
                " a run would:\r\n"
                "(A line of a file is shown after \"|\". Bytes 32 to 126 stand for\r\n"
                "themselves, a backslash is \\\\, any other byte is \\x and two hex\r\n"
                "digits: escape is \\x1b, the line end CR LF is \\x0d\\x0a.)\r\n"
                "Append to TALMOR.ASC (a new file):\r\n"
                "  |" +
                blanks32 +
                "Harbour Light BBS\\x0d\\x0a\r\n"
                "  |" +
                blanks27 +
                "Marplex Quiz  Hall of Fame\\x0d\\x0a\r\n"
                "  | \\x0d\\x0a\r\n"
                "  |" +
                std::string(24, ' ') +
                "03/93  ANNA MARIA DE LA.CRUZ  875\\x0d\\x0a\r\n"
                "Append to TALMOR.ANS (a new file):\r\n"
                "  |\\x1b[2J\\x0d\\x0a\r\n"
                "  |\\x1b[1;34m" +
                blanks32 +
                "Harbour Light BBS\\x0d\\x0a\r\n"
                "  |\\x1b[1;31m" +
                blanks27 +
                "Marplex Quiz  Hall of Fame\\x0d\\x0a\r\n"
                "  | \\x0d\\x0a\r\n"
                "  |" +
                std::string(25, ' ') +
                "\\x1b[1;33m03/93  \\x1b[1;36mANNA MARIA DE LA.CRUZ  \\x1b[1;37m875\\x0d\\x0a\r\n"
                "Delete, in this order:\r\n"
                "  A.USR\r\n"
                "  MARPLEX.SCO\r\n"
                "  ZENDAL.SCO\r\n"
                "  GAME.INX\r\n"
                "Leave:\r\n"
                "  .HIDDEN.USR: hidden\r\n"
                "  DOOR.CFG: not a data file\r\n"
                "  NOTES.TXT: not a data file\r\n"
                "  OLD.SAV: not a regular file\r\n"
                "  RO.USR: read-only, which stops *.USR\r\n"
                "  TALMOR.ANS: a bulletin\r\n"
                "  TALMOR.ASC: a bulletin\r\n"
                "  Z.USR: after RO.USR, which stops *.USR\r\n"
                "Record the month 1993-03 as handled in .MARPLEX.MONTH.\r\n");
  EXPECT_EQ(snapshot(door.directory.path()), before);
}

// For each door: a dry run changes nothing, byte for byte and mode for mode, and a real run
// afterwards appends exactly the bytes shown, deletes exactly the files listed, in their
// order, and leaves exactly the others.
TEST(DryRun, ChangesNothingAndShowsWhatARunThenDoes) {
  const struct {
    const char* what;
    std::optional<std::string> plain;  // TALMOR.ASC before, when there is one
    std::optional<std::string> ansi;
    const char* dryDate;
    const char* runDate;   // the first on which a run does what the dry run showed
    const char* recorded;  // the month that run records as handled
  } cases[] = {
      {"new bulletins, on the first", std::nullopt, std::nullopt, "04-01-1993", "04-01-1993",
       "1993-03"},
      {"bulletins with a byte 26 and a SAUCE record", "OLD\r\n\x1a",
       "\x1b[2J\r\nDRAWN\r\n\x1a"
       "COMNT" +
           std::string(59, ' ') + sauceRecord(13),
       "04-01-1993", "04-01-1993", "1993-03"},
      {"another day: the next first", "OLD\r\n", std::nullopt, "04-17-1993", "05-01-1993",
       "1993-04"},
      {"another day in December", std::nullopt, "OLD ANSI\r\n", "12-31-1999", "01-01-2000",
       "1999-12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness door;
    writeDoor(door);
    if (c.plain) writeFile(door.file("TALMOR.ASC"), *c.plain);
    if (c.ansi) writeFile(door.file("TALMOR.ANS"), *c.ansi);
    const auto before = snapshot(door.directory.path());
    const std::string plainBefore = readFile(door.file("TALMOR.ASC"));
    const std::string ansiBefore = readFile(door.file("TALMOR.ANS"));

    testing::FaultySystemCalls dryCalls;
    const auto dry = door.runCommand({"--dry-run", "MARPLEX", "DOOR.CFG"}, c.dryDate, dryCalls);
    ASSERT_EQ(dry.status, 0);
    EXPECT_EQ(snapshot(door.directory.path()), before);
    for (const auto call : {testing::Call::Pwrite, testing::Call::Ftruncate, testing::Call::Unlink,
                            testing::Call::Fsync}) {
      EXPECT_EQ(std::count(dryCalls.calls.begin(), dryCalls.calls.end(), call), 0)
          << testing::callName(call);
    }
    const Shown shown = readListing(dry.console);

    testing::FaultySystemCalls calls;  // no fault: it only logs the deletions' order
    const auto real = door.run("MARPLEX DOOR.CFG", c.runDate, calls);
    ASSERT_EQ(real.status, 0);
    // The usual console lines; on another day with the line that says which first is shown.
    std::string usual = real.console;
    if (std::string(c.dryDate) != c.runDate) {
      const std::string dateLine = ">> Check for 1st of the month\r\n";
      usual.insert(usual.find(dateLine) + dateLine.size(),
                   ">> Dry run as on the next 1st: " + std::string(c.dryDate).substr(0, 2) + "/" +
                       std::string(c.dryDate).substr(8, 2) + "\r\n");
    }
    EXPECT_EQ(dry.console.substr(0, usual.size() + 2), usual + "\r\n");

    ASSERT_EQ(shown.appends.size(), 2u);
    for (const auto& [name, old] :
         {std::pair{"TALMOR.ASC", plainBefore}, std::pair{"TALMOR.ANS", ansiBefore}}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(shown.appends.count(name), 1u);
      const Shown::Append& append = shown.appends.at(name);
      const std::string oldBytes = old == "<missing>" ? "" : old;
      const std::string after = readFile(door.file(name));
      const std::size_t start = startOf(append, oldBytes);
      EXPECT_EQ(after.substr(0, start), oldBytes.substr(0, start));
      EXPECT_EQ(after.substr(start, append.bytes.size()), append.bytes);
      if (append.where.find("SAUCE") == std::string::npos) {
        EXPECT_EQ(after.size(), std::max(oldBytes.size(), start + append.bytes.size()));
      }
    }
    std::vector<std::string> unlinked;
    for (std::size_t i = 0; i < calls.calls.size(); ++i) {
      // The data files, deleted by name within the directory; not the journal's removal.
      if (calls.calls[i] == testing::Call::Unlink && calls.paths[i] != rollbackJournalName) {
        unlinked.push_back(calls.paths[i]);
      }
    }
    EXPECT_EQ(shown.deleted, unlinked);
    // The month the listing names is the one that run records.
    EXPECT_EQ(shown.recordedMonth, c.recorded);
    ASSERT_EQ(shown.recordName, ".MARPLEX.MONTH");
    EXPECT_EQ(testing::readRecord(door.file(shown.recordName)),
              "MARPLEX " + std::string(c.recorded) + " handled TOKEN\n");
    std::vector<std::string> leftNames{".MARPLEX.MONTH"};  // the run's record of the month
    for (const auto& entry : shown.left) leftNames.push_back(entry.first);
    std::sort(leftNames.begin(), leftNames.end());
    EXPECT_EQ(leftNames, door.directory.names());
  }
}

// A run that would end early or fail ends the same way, with the same console bytes, reasons
// and status; a dry run then adds only that it would change nothing.
TEST(DryRun, EndsAndFailsAsARunWould) {
  const struct {
    const char* what;
    std::vector<std::string> tail;
    std::function<void(RunHarness&)> prepare;
  } cases[] = {
      {"a read-only plain bulletin",
       {"MARPLEX", "DOOR.CFG"},
       [](RunHarness& door) {
         writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
         testing::setMode(door.file("TALMOR.ASC"), 0444);
       }},
      {"an ANSI bulletin that is a directory",
       {"MARPLEX", "DOOR.CFG"},
       [](RunHarness& door) { testing::makeDirectory(door.file("TALMOR.ANS")); }},
      {"a score line without a comma",
       {"MARPLEX", "DOOR.CFG"},
       [](RunHarness& door) { writeFile(door.file("MARPLEX.SCO"), "JOE 500\r\n"); }},
      {"a missing configuration file", {"MARPLEX", "NOSUCH.CFG"}, [](RunHarness&) {}},
      {"no champion",
       {"MARPLEX", "DOOR.CFG"},
       [](RunHarness& door) { writeFile(door.file("MARPLEX.SCO"), "\r\n"); }},
      {"an invalid command line", {"MARPLEX"}, [](RunHarness&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness door;
    writeDoor(door);
    c.prepare(door);
    const auto before = snapshot(door.directory.path());
    std::vector<std::string> arguments = {"-n"};
    arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
    const auto dry = door.runCommand(arguments, "04-01-1993");
    EXPECT_EQ(snapshot(door.directory.path()), before);
    const auto real = door.runCommand(c.tail, "04-01-1993");
    auto afterReal = snapshot(door.directory.path());
    // A month without a champion is handled: the run records it.
    const auto record = std::find_if(afterReal.begin(), afterReal.end(), [](const auto& entry) {
      return std::get<0>(entry) == ".MARPLEX.MONTH";
    });
    EXPECT_EQ(record != afterReal.end(), std::string(c.what) == "no champion");
    if (record != afterReal.end()) afterReal.erase(record);
    EXPECT_EQ(afterReal, before);
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.reasons, real.reasons);
    // The same report; its code location may differ, as the run opens both bulletins first.
    EXPECT_EQ(testing::blotAddress(dry.diagnostics), testing::blotAddress(real.diagnostics));
    if (real.status != 0) {
      EXPECT_EQ(testing::blotAddress(dry.console), testing::blotAddress(real.console));
      continue;
    }
    const std::string heading = "\r\n== Dry run: nothing has been changed. In " +
                                door.directory.path() + " a run would:\r\n";
    ASSERT_EQ(dry.console.substr(0, real.console.size() + heading.size()), real.console + heading);
    // A month without a champion is handled all the same.
    const std::string last =
        "\r\n  append nothing and delete nothing.\r\n" +
        std::string(std::string(c.what) == "no champion"
                        ? "Record the month 1993-03 as handled in .MARPLEX.MONTH.\r\n"
                        : "");
    EXPECT_EQ(dry.console.substr(dry.console.size() - last.size()), last);
    EXPECT_EQ(dry.console.find("Append to"), std::string::npos);
  }
}

// A dry run holds no lock but the door directory's shared one, not even for a moment, so that
// no run and no other program finds a file locked by it; it still meets other programs' locks
// as a run does.
TEST(DryRun, TakesNoLockOfItsOwnAndMeetsOtherProgramsLocks) {
  {
    RunHarness door;
    writeDoor(door);
    writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
    testing::FaultySystemCalls calls;
    ASSERT_EQ(door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993", calls).status, 0);
    EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), testing::Call::Flock), 1);
  }
  for (const char* name : {"DOOR.CFG", "TALMOR.ASC", "A.USR"}) {
    for (const auto kind : {testing::LockKind::PosixRead, testing::LockKind::OfdWrite,
                            testing::LockKind::FlockExclusive, testing::LockKind::FlockShared}) {
      SCOPED_TRACE(std::string(name) + " " + testing::lockKindName(kind));
      RunHarness door;
      writeDoor(door);
      writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
      const auto before = snapshot(door.directory.path());
      const testing::LockHolder holder(door.file(name), kind);
      ASSERT_TRUE(holder.holding());
      const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
      EXPECT_EQ(snapshot(door.directory.path()), before);
      const auto real = door.runCommand({"MARPLEX", "DOOR.CFG"}, "04-01-1993");
      EXPECT_EQ(dry.status, real.status);
      EXPECT_EQ(testing::blotAddress(dry.diagnostics), testing::blotAddress(real.diagnostics));
      std::string reasons = dry.reasons;
      for (auto at = reasons.find(" would not be deleted"); at != std::string::npos;
           at = reasons.find(" would not be deleted")) {
        reasons.replace(at, 21, " was not deleted");
      }
      for (auto at = reasons.find(" would be deleted with"); at != std::string::npos;
           at = reasons.find(" would be deleted with")) {
        reasons.replace(at, 22, " was deleted with");
      }
      for (auto at = reasons.find(" would be deleted all"); at != std::string::npos;
           at = reasons.find(" would be deleted all")) {
        reasons.replace(at, 21, " was deleted all");
      }
      const bool flock = kind == testing::LockKind::FlockExclusive ||
                         kind == testing::LockKind::FlockShared;
      if (flock && !testing::flocksCanBeSeen(door.directory.path()) && reasons != real.reasons) {
        // A chroot: the dry run says it cannot tell, where the run names the lock.
        EXPECT_NE(reasons.find("talmor: the dry run cannot tell whether " + std::string(name)),
                  std::string::npos)
            << reasons;
        continue;
      }
      EXPECT_EQ(reasons, real.reasons);
    }
  }
}

// A process that cannot learn the device by which /proc/locks names its files, as in a chroot.
class NoLockListDevice : public testing::ForwardingSystemCalls {
 public:
  NoLockListDevice() : ForwardingSystemCalls(realSystemCalls()) {}
  int lockListDevice(int, unsigned&, unsigned&) override {
    errno = ENOENT;
    return -1;
  }
};

// Only /proc/locks shows an flock without taking one, and it names files by a device that this
// process cannot always learn (a chroot): then the dry run says of each file with such an
// flock that it cannot tell, and goes on as if there were none. A record lock it still sees.
TEST(DryRun, SaysWhereItCannotTellAnFlock) {
  for (const auto kind : {testing::LockKind::FlockExclusive, testing::LockKind::OfdWrite}) {
    SCOPED_TRACE(testing::lockKindName(kind));
    RunHarness door;
    writeDoor(door);
    writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
    writeFile(door.file("A.USR"), "u");
    door.writeLockFile();
    const testing::LockHolder bulletin(door.file("TALMOR.ASC"), kind);
    ASSERT_TRUE(bulletin.holding());
    const testing::LockHolder data(door.file("A.USR"), testing::LockKind::FlockShared);
    ASSERT_TRUE(data.holding());
    NoLockListDevice calls;
    const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993", calls);
    const std::string cannotTell =
        " is held with an flock: /proc/locks cannot be read, or does not tell its file from "
        "another of the same inode number (a run takes the lock itself, and sees)\n";
    if (kind == testing::LockKind::OfdWrite) {
      // A write lock on the bulletin, which others may not write: it counts.
      EXPECT_EQ(dry.status, 255);
      EXPECT_EQ(dry.reasons, "talmor: cannot append to TALMOR.ASC in " + door.shownDirectory() +
                                 ": it is locked by another program\n");
      continue;
    }
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.reasons, "talmor: the dry run cannot tell whether TALMOR.ASC in " +
                               door.shownDirectory() + cannotTell +
                               "talmor: RO.USR would not be deleted: read-only\n"
                               "talmor: Z.USR would not be deleted: it comes after RO.USR\n"
                               "talmor: the dry run cannot tell whether A.USR" + cannotTell +
                               "talmor: ZENDAL.SCO, the score file of Zendal Quiz, would be "
                               "deleted with this game's data files: each game needs a directory "
                               "of its own\n");
  }
}

}  // namespace
}  // namespace talmor
