// The run's log (--log): the lines each kind of run appends, and a log that cannot be opened
// or written, which changes nothing else of the run.
#include "files/text/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "run/logged_console.h"
#include "support/faulty_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::blotAddress;
using testing::Call;
using testing::FaultySystemCalls;
using testing::hostPath;
using testing::readFile;
using testing::RunHarness;
using testing::RunResult;
using testing::writeFile;
using Lines = std::vector<std::string>;

const Lines bannerLines = {"- B r e v a n e   D o o r   S o f t w a r e",
                           "- HALL of FAME Bulletin Generator", "- v1.6     09/02/93"};

// The log's bytes: each line after the fixed clock's time stamp of `date` ("1993-04-01").
std::string logOf(const std::string& date, const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += date + "T06:00:00+01:00 " + line + "\n";
  return bytes;
}

// `lines` with `more` after them.
Lines joined(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The example door with a user's file, which a complete run deletes.
void writeDoor(RunHarness& door) {
  door.writeExampleDoor();
  writeFile(door.file("A.USR"), "user");
}

// The door's files but the log.
testing::Snapshot doorFiles(const RunHarness& door, const std::string& log = "talmor.log") {
  testing::Snapshot files = door.snapshot();
  files.erase(log);
  return files;
}

// What a run left and said, its directory's name and its code locations blotted out, for runs
// in two scratch directories to be compared.
struct Outcome {
  int status;
  std::string console;
  std::string reasons;
  testing::Snapshot files;
  bool operator==(const Outcome&) const = default;
};

// `text` with every `from` in it replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

Outcome outcomeOf(const RunHarness& door, const RunResult& result) {
  return {result.status, blotAddress(result.console),
          blotAddress(replaced(result.reasons, door.shownDirectory(), "DIR")), doorFiles(door)};
}

// The same run without the log: its outcome, for a run with the log to be held to.
Outcome outcomeWithoutLog(const std::vector<std::string>& arguments, const std::string& date) {
  RunHarness door;
  writeDoor(door);
  std::vector<std::string> plain;
  for (const std::string& argument : arguments) {
    if (argument.rfind("--log=", 0) != 0) plain.push_back(argument);
  }
  return outcomeOf(door, door.runCommand(plain, date));
}

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override { writeDoor(door); }
  RunHarness door;
};

TEST_F(RunLogTest, EachKindOfRunAppendsItsLines) {
  const struct {
    const char* what;
    bool absolute;  // the log named by its absolute path, else by its name in the door
    std::vector<std::string> arguments;
    std::string date;
    Lines lines;  // DIR: the door directory as reasons show it
  } cases[] = {
      {"a complete run",
       false,
       {"MARPLEX", "DOOR.CFG"},
       "04-01-1993",
       joined(
           bannerLines,
           {"MARPLEX >> Extract Configuration File Info", "MARPLEX >> Check for 1st of the month",
            "MARPLEX >> Extracting this month's HiScore",
            "MARPLEX >> Writing Hall of Fame bulletins", "MARPLEX >> Removing old files"})},
      {"a reported failure",
       false,
       {"MARPLEX", "NOSUCH.CFG"},
       "04-01-1993",
       joined(bannerLines,
              {"MARPLEX >> Extract Configuration File Info",
               "MARPLEX File not found in module TALMOR   at address ####:####",
               "MARPLEX talmor: cannot read NOSUCH.CFG in DIR: there is no such file"})},
      {"the date gate",
       false,
       {"marplex", "door.cfg"},
       "04-02-1993",
       joined(bannerLines, {"MARPLEX >> Extract Configuration File Info",
                            "MARPLEX >> Check for 1st of the month",
                            "MARPLEX Only runs on 1st of the month !"})},
      {"a log named by its absolute path",
       true,
       {"zendal", "door.cfg"},
       "04-02-1993",
       joined(bannerLines,
              {"ZENDAL >> Extract Configuration File Info", "ZENDAL >> Check for 1st of the month",
               "ZENDAL Only runs on 1st of the month !"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    writeDoor(fresh);
    writeFile(fresh.file("talmor.log"), "an earlier line\n");
    std::vector<std::string> arguments = {"--log=" +
                                          (c.absolute ? fresh.file("talmor.log") : "talmor.log")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult result = fresh.runCommand(arguments, c.date);
    const std::string day =
        c.date.substr(6, 4) + "-" + c.date.substr(0, 2) + "-" + c.date.substr(3, 2);
    Lines lines = c.lines;
    for (std::string& line : lines) line = replaced(line, "DIR", fresh.shownDirectory());
    EXPECT_EQ(blotAddress(readFile(fresh.file("talmor.log"))),
              "an earlier line\n" + logOf(day, lines));
    // The console, the reasons and the door are as a run without the log leaves them.
    EXPECT_EQ(outcomeOf(fresh, result), outcomeWithoutLog(arguments, c.date));
  }
}

// What the console shows becomes the log's lines: whole lines however they were written, the
// display's controls and empty lines left out, every byte visible.
TEST(LoggedConsole, TurnsWhatTheConsoleShowsIntoLines) {
  const testing::TempDirectory directory;
  const struct {
    const char* what;
    std::vector<std::string> writes;  // "!" in front: through writeControl; "?": a reason
    std::string log;
  } cases[] = {
      {"lines in pieces", {"ab", "c\r\nd", "e\r\n"}, "- abc\n- de\n"},
      {"centred, empty and blank lines", {"   centred  \r\n", "\r\n", "    \r\n"}, "- centred  \n"},
      {"controls", {"!\x1b[2J\x1b[H", "line\r\n", "!\a"}, "- line\n"},
      {"bytes to be made visible",
       {"\x1b[1mA\tB\xb3 C:\\DOORS\r\n"},
       "- \\x1b[1mA\\x09B\\xb3 C:\\DOORS\n"},
      {"a lone line feed, a CR inside", {"one\ntwo\rthree\r\n"}, "- one\n- two\\x0dthree\n"},
      {"a line not ended", {"Hit any key"}, "- Hit any key\n"},
      {"a reason", {"?cannot read X: \x07"}, "- talmor: cannot read X: \\x07\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = directory / "log";
    std::filesystem::remove(hostPath(path));
    testing::CapturedConsole shown;
    const testing::FixedClock clock("04-01-1993", "STAMP");
    LoggedConsole console(shown, clock);
    RunLog log(realSystemCalls());
    ASSERT_EQ(log.open(path, -1, "", realSystemCalls().effectiveUser()), "");
    console.startLog(log);
    std::string output;
    for (const std::string& write : c.writes) {
      if (write.front() == '!') {
        console.writeControl(write.substr(1));
        output += write.substr(1);
      } else if (write.front() == '?') {
        console.writeReason(write.substr(1));
      } else {
        console.writeOutput(write);
        output += write;
      }
    }
    console.finish();
    EXPECT_EQ(shown.output, output);  // the console itself shows every byte as written
    std::string expected;
    for (std::size_t at = 0; at < c.log.size();) {
      const std::size_t end = c.log.find('\n', at) + 1;
      expected += "STAMP " + c.log.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(readFile(path), expected);
  }
}

// Until the run knows whose rights it writes with, it writes nothing: a run that is not root
// writes the lines of a run that ended before then as itself; a root run writes no log.
TEST_F(RunLogTest, ARunThatEndsBeforeItKnowsItsIdentityLogsOnlyWhenItIsNotRoot) {
  for (const std::uint32_t user : {1000u, 0u}) {
    SCOPED_TRACE(user);
    RunHarness fresh;
    FaultySystemCalls calls;
    calls.effectiveUserAs = user;
    const RunResult result =
        fresh.runCommand({"--log=talmor.log", "zendal", "x"}, "04-01-1993", calls);
    EXPECT_EQ(result.status, 0);
    const std::string invalid =
        "talmor: invalid command line: expected a game and a configuration file, at least 10 "
        "characters together; usage: talmor [OPTION]... GAME CONFIG (GAME is MARPLEX or "
        "ZENDAL), see 'talmor --help'";
    if (user != 0) {
      EXPECT_EQ(result.reasons, invalid + "\n");
      EXPECT_EQ(
          readFile(fresh.file("talmor.log")),
          logOf("1993-04-01", joined(bannerLines, {"- INVALID COMMAND LINE PARAMETER DETECTED",
                                                   "- Please Check Documentation for VALID Entries",
                                                   "- " + invalid})));
    } else {
      EXPECT_EQ(result.reasons,
                invalid +
                    "\ntalmor: the log is not written: a run as root writes it as the door "
                    "directory's owner, and this run ended before it knew whose rights to act "
                    "with\n");
      EXPECT_FALSE(testing::exists(fresh.file("talmor.log")));
    }
  }
}

TEST_F(RunLogTest, ADryRunWritesNoLog) {
  door.writeLockFile();
  const RunResult result =
      door.runCommand({"-n", "--log=talmor.log", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons, "");
  EXPECT_FALSE(testing::exists(door.file("talmor.log")));
}

// A log that cannot be opened is said once, and the run is as it would be without it.
TEST_F(RunLogTest, ARefusedLogLeavesTheRunAsItWas) {
  const struct {
    const char* what;
    const char* log;
    const char* reason;
  } cases[] = {
      {"a directory", "talmor.log", "talmor.log in DIR: it is a directory"},
      {"a missing directory", "logs/talmor.log",
       "logs/talmor.log in DIR: a directory on its path does not exist"},
  };
  for (const auto& c : cases) {
    for (const std::string date : {"04-01-1993", "04-02-1993"}) {
      SCOPED_TRACE(std::string(c.what) + " " + date);
      RunHarness fresh;
      writeDoor(fresh);
      if (std::string(c.what) == "a directory") {
        std::filesystem::create_directory(hostPath(fresh.file("talmor.log")));
      }
      const std::vector<std::string> arguments = {std::string("--log=") + c.log, "MARPLEX",
                                                  "DOOR.CFG"};
      Outcome outcome = outcomeOf(fresh, fresh.runCommand(arguments, date));
      const std::string said =
          std::string("talmor: the log is not written: cannot append to ") + c.reason + "\n";
      ASSERT_EQ(outcome.reasons.substr(0, said.size()), said);
      outcome.reasons.erase(0, said.size());
      std::filesystem::remove(hostPath(fresh.file("talmor.log")));
      outcome.files = doorFiles(fresh);
      EXPECT_EQ(outcome, outcomeWithoutLog(arguments, date));
    }
  }
}

// A disk that fills up while the log is written: the log keeps the lines written before, the
// reason is said once, and the run goes on as it would without the log. A write the file takes
// only in part is finished by a second one.
TEST_F(RunLogTest, AFullDiskUnderTheLogLeavesTheRunAsItWas) {
  const Lines all =
      joined(bannerLines,
             {"MARPLEX >> Extract Configuration File Info", "MARPLEX >> Check for 1st of the month",
              "MARPLEX >> Extracting this month's HiScore",
              "MARPLEX >> Writing Hall of Fame bulletins", "MARPLEX >> Removing old files"});
  const struct {
    std::size_t write;  // the write that fails
    int error;          // 0: it is cut short
    std::size_t kept;   // the lines the log keeps
    const char* words;
  } cases[] = {
      {1, ENOSPC, 0, "the disk is full"},
      {5, ENOSPC, 4, "the disk is full"},
      {8, EIO, 7, "the device reported an I/O error"},
      {2, 0, 8, nullptr},
  };
  const std::vector<std::string> arguments = {"--log=talmor.log", "MARPLEX", "DOOR.CFG"};
  const Outcome without = outcomeWithoutLog(arguments, "04-01-1993");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.write) + " " + std::to_string(c.error));
    RunHarness fresh;
    writeDoor(fresh);
    FaultySystemCalls calls;
    calls.failCall(c.write, c.error, Call::Write);
    Outcome outcome = outcomeOf(fresh, fresh.runCommand(arguments, "04-01-1993", calls));
    ASSERT_TRUE(calls.faultHit);
    EXPECT_EQ(readFile(fresh.file("talmor.log")),
              logOf("1993-04-01", Lines(all.begin(), all.begin() + static_cast<long>(c.kept))));
    const std::string said = c.words == nullptr
                                 ? ""
                                 : std::string(
                                       "talmor: the log is not written: cannot append to "
                                       "talmor.log in DIR: ") +
                                       c.words + "; the rest of the run is not logged\n";
    EXPECT_EQ(outcome.reasons, said);
    outcome.reasons.clear();
    EXPECT_EQ(outcome, without);
  }
}

}  // namespace
}  // namespace talmor
