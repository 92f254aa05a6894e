// Dry runs: nothing in the door directory changes, and what is shown is what a run then does.
#include "run/dry_run.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "base/visible_bytes.h"
#include "files/rollback_journal.h"
#include "support/crashing_system_calls.h"
#include "support/faulty_system_calls.h"
#ifndef _WIN32
#include "support/lock_holder.h"
#endif
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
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

// Every entry of a directory: name, mode and bytes.
using Snapshot = std::vector<std::tuple<std::string, unsigned, std::string>>;

Snapshot snapshot(const std::string& directory) {
  Snapshot entries;
  for (const auto& entry : std::filesystem::directory_iterator(testing::hostPath(directory))) {
#ifdef _WIN32
    const auto status = std::filesystem::symlink_status(entry.path());
    const bool regular = status.type() == std::filesystem::file_type::regular;
    const unsigned mode =
        static_cast<unsigned>(status.permissions()) | (static_cast<unsigned>(status.type()) << 16);
#else
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    const bool regular = S_ISREG(info.st_mode);
    const unsigned mode = info.st_mode;
#endif
    entries.emplace_back(entry.path().filename().string(), mode,
                         regular ? readFile(entry.path().string()) : std::string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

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
};

[[maybe_unused]] Shown readListing(const std::string& console) {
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
[[maybe_unused]] std::size_t startOf(const Shown::Append& append, const std::string& before) {
  std::smatch match;
  if (std::regex_search(append.where, match, std::regex("at byte ([0-9]+)"))) {
    return std::stoul(match[1]);
  }
  return append.where == "a new file" ? 0 : before.size();
}

[[maybe_unused]] std::string sauceRecord(std::uint32_t size) {
  std::string bytes = "SAUCE00" + std::string(83, ' ');
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
  bytes += std::string(10, '\0') + '\x01' + std::string(23, '\0');  // one comment line
  return bytes;
}

// The door of the worked example with data files of every kind the reset meets.
void writeDoor(RunHarness& door) {
  door.writeExampleDoor();
  for (const char* name :
       {"A.USR", "RO.USR", "Z.USR", "ZENDAL.SCO", "GAME.INX", ".HIDDEN.USR", "NOTES.TXT"}) {
    writeFile(door.file(name), name);
  }
  testing::setMode(door.file("RO.USR"), 0444);
  testing::makeDirectory(door.file("OLD.SAV"));
}

#ifndef _WIN32  // POSIX names, dot files and directories; see the README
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
#endif

// For each door: a dry run changes nothing, byte for byte and mode for mode, and a real run
// afterwards appends exactly the bytes shown, deletes exactly the files listed, in their
// order, and leaves exactly the others.
#ifndef _WIN32  // POSIX names, dot files and directories; see the README
TEST(DryRun, ChangesNothingAndShowsWhatARunThenDoes) {
  const struct {
    const char* what;
    std::optional<std::string> plain;  // TALMOR.ASC before, when there is one
    std::optional<std::string> ansi;
    const char* dryDate;
    const char* runDate;  // the first on which a run does what the dry run showed
  } cases[] = {
      {"new bulletins, on the first", std::nullopt, std::nullopt, "04-01-1993", "04-01-1993"},
      {"bulletins with a byte 26 and a SAUCE record", "OLD\r\n\x1a",
       "\x1b[2J\r\nDRAWN\r\n\x1a"
       "COMNT" +
           std::string(59, ' ') + sauceRecord(13),
       "04-01-1993", "04-01-1993"},
      {"another day: the next first", "OLD\r\n", std::nullopt, "04-17-1993", "05-01-1993"},
      {"another day in December", std::nullopt, "OLD ANSI\r\n", "12-31-1999", "01-01-2000"},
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
    std::vector<std::string> leftNames{".MARPLEX.MONTH"};  // the run's record of the month
    for (const auto& entry : shown.left) leftNames.push_back(entry.first);
    std::sort(leftNames.begin(), leftNames.end());
    EXPECT_EQ(leftNames, door.directory.names());
  }
}
#endif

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

// A run that would end early or fail ends the same way, with the same console bytes, reasons
// and status; a dry run then adds only that it would change nothing.
#ifndef _WIN32  // POSIX names, dot files and directories; see the README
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
#endif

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
// appends and deletes, byte for byte.
TEST(DryRun, WithAJournalShowsTheRollbackAndThePlanAfterIt) {
  const auto prepare = [](RunHarness& door) {
    writeDoor(door);
    writeFile(door.file("TALMOR.ASC"), "OLD\r\n\x1a");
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
    const bool ansiMade = testing::exists(door.file("TALMOR.ANS"));
    const std::string listing = listingOf(dry.console);
    const bool torn = listing.find(
                          "Remove .TALMOR.JNL: a run was cut off before it changed "
                          "the bulletins.\r\n") != std::string::npos;
    std::string rollback;
    if (torn) {
      // Nothing changed yet: at most an ANSI bulletin created, still empty.
      EXPECT_FALSE(plainChanged || (ansiMade && !readFile(door.file("TALMOR.ANS")).empty()));
      rollback = "Remove .TALMOR.JNL: a run was cut off before it changed the bulletins.\r\n";
    } else {
      rollback =
          "Remove TALMOR.ANS: a run was cut off\r\n"
          "Put back TALMOR.ASC to 6 bytes: a run was cut off\r\n"
          "Remove .TALMOR.JNL, the journal of that run.\r\n";
      const std::string now = "Append to TALMOR.ASC (6 bytes now;";
      ASSERT_NE(expected.find(now), std::string::npos);
      expected.replace(expected.find(now), now.size(),
                       "Append to TALMOR.ASC (6 bytes once put back;");
    }
    expected.insert(expected.find(legendEnd) + legendEnd.size(), rollback);
    EXPECT_EQ(listing, expected);

    // The next run does just that.
    const auto real = door.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(snapshot(door.directory.path()), after);
  }
  EXPECT_GT(journals, 3u);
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
            "(Path/File access error): a run would fail before it changed anything\n"
            "talmor: cannot read .TALMOR.JNL in " +
                door.directory.path() + ": access refused\n");
  EXPECT_EQ(dry.console.find("== Dry run"), std::string::npos);
  EXPECT_EQ(snapshot(door.directory.path()), before);
}

// A dry run holds no lock but the door directory's shared one, not even for a moment, so that
// no run and no other program finds a file locked by it; it still meets other programs' locks
// as a run does.
#ifndef _WIN32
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
      EXPECT_EQ(reasons, real.reasons);
    }
  }
}
#endif  // another program's POSIX locks

}  // namespace
}  // namespace talmor
