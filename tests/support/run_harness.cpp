#include "support/run_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "base/visible_bytes.h"
#include "run/command_line.h"
#include "run/generator_run.h"
#include "support/crashing_system_calls.h"
#include "support/record_token.h"
#include "support/sauce_bytes.h"

namespace talmor::testing {

void RunHarness::writeExampleDoor() {
  writeFile(file("DOOR.CFG"), "Harbour Light Door\r\nHarbour Light BBS\r\nSysop\r\n3\r\nCOM1\r\n");
  writeFile(file("MARPLEX.SCO"), "Anna Maria de la Cruz,875,12\r\nBob,700\r\n");
}

void RunHarness::writeLockFile() {
  writeFile(file(".TALMOR.LCK"), "");
  setMode(file(".TALMOR.LCK"), 0600);
}

RunResult RunHarness::run(const std::string& tail, const std::string& date, SystemCalls& system) {
  return run(tail, date, HostSetting{.system = &system});
}

namespace {

template <typename Run>
RunResult capture(const RunHarness& harness, const std::string& date, const HostSetting& setting,
                  Run&& run) {
  CapturedConsole console;
  console.display = setting.display;
  console.keyboard = setting.keyboard;
  console.outputWritten = setting.outputWritten;
  const FixedClock clock(date);
  Host host{console,
            clock,
            *setting.system,
            setting.currentDirectory.value_or(harness.directory.path()),
            harness.lockWaitLimit,
            harness.lockPollPause};
  host.shellDirectory = setting.shellDirectory;
  RunResult result;
  result.status = run(host);
  endIfKilled(*setting.system);  // a kill recorded at a close ends the run as killed all the same
  result.console = console.output;
  result.diagnostics = console.diagnostics;
  result.reasons = console.reasons;
  result.breakHeldAt = console.breakHeldAt;
  return result;
}

}  // namespace

RunResult RunHarness::run(const std::string& tail, const std::string& date,
                          const HostSetting& setting) {
  return capture(*this, date, setting, [&](Host& host) { return generatorRun(tail, host); });
}

RunResult RunHarness::runCommand(const std::vector<std::string>& arguments, const std::string& date,
                                 SystemCalls& system) {
  return runCommand(arguments, date, HostSetting{.system = &system});
}

RunResult RunHarness::runCommand(const std::vector<std::string>& arguments, const std::string& date,
                                 const HostSetting& setting) {
  return capture(*this, date, setting, [&](Host& host) { return runCommandLine(arguments, host); });
}

std::string RunHarness::shownDirectory() const { return visibleBytes(shownPath(directory.path())); }

std::map<std::string, std::string> RunHarness::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& name : directory.names()) {
    files[name] = isMonthRecordName(name) ? readRecord(file(name)) : readFile(file(name));
  }
  return files;
}

bool dataFilesLeftOver(const Snapshot& now, const Snapshot& clean, const Snapshot& before,
                       const std::vector<std::string>& dataFiles) {
  if (now == clean) return false;
  EXPECT_EQ(now.count("MARPLEX.SCO"), 0u) << ::testing::PrintToString(now);
  for (const auto& [name, bytes] : now) {
    if (clean.count(name) != 0) {
      EXPECT_EQ(bytes, clean.at(name)) << name;
    } else {
      EXPECT_NE(std::find(dataFiles.begin(), dataFiles.end(), name), dataFiles.end()) << name;
      EXPECT_EQ(bytes, before.count(name) != 0 ? before.at(name) : "<new>") << name;
    }
  }
  for (const auto& [name, bytes] : clean) EXPECT_EQ(now.count(name), 1u) << name;
  return true;
}

const std::vector<DoorScenario>& doorScenarios() {
  static const std::vector<DoorScenario> scenarios{
      {"bulletins present", "OLD PLAIN\r\n\x1a", "OLD ANSI\r\n"},
      {"no bulletins", std::nullopt, std::nullopt},
      {"an ANSI bulletin with a SAUCE record", "OLD PLAIN\r\n",
       "OLD ANSI\r\n\x1a" + sauceComments({"by the sysop"}) + sauceRecord(10, 1)},
  };
  return scenarios;
}

void writeDoorScenario(RunHarness& door, const DoorScenario& scenario,
                       const std::vector<std::string>& dataFiles) {
  door.writeExampleDoor();
  for (const std::string& name : dataFiles) {
    if (name != "MARPLEX.SCO") writeFile(door.file(name), name);
  }
  writeFile(door.file("NOTES.TXT"), "notes");
  if (scenario.plain) writeFile(door.file("TALMOR.ASC"), *scenario.plain);
  if (scenario.ansi) writeFile(door.file("TALMOR.ANS"), *scenario.ansi);
}

std::string completeRunConsole() {
  return bannerBytes() +
         ">> Extract Configuration File Info\r\n"
         ">> Check for 1st of the month\r\n"
         ">> Extracting this month's HiScore\r\n"
         ">> Writing Hall of Fame bulletins\r\n"
         ">> Removing old files\r\n";
}

std::string blotAddress(const std::string& text) {
  return std::regex_replace(text, std::regex("at address [0-9A-F]{4}:[0-9A-F]{4}"),
                            "at address ####:####");
}

}  // namespace talmor::testing
