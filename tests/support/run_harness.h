// Runs the generator in-process against a scratch door directory with a fixed date.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/system_calls.h"
#include "support/captured_console.h"
#include "support/temp_directory.h"

namespace talmor::testing {

struct RunResult {
  int status = -1;
  std::string console;                     // everything written to standard output, redirected
  std::string diagnostics;                 // the report line copied to standard error
  std::string reasons;                     // the "talmor: " lines written to standard error
  std::optional<std::size_t> breakHeldAt;  // how much of `console` came before break waited
};

// What a run finds on the machine besides its date: by default the real system calls, the
// scratch directory as the current directory, and no terminal.
struct HostSetting {
  SystemCalls* system = &realSystemCalls();
  bool display = false;                           // standard output is a terminal
  bool keyboard = false;                          // standard input is a terminal
  std::optional<std::string> currentDirectory{};  // "" when it cannot be learnt
  std::string shellDirectory{};                   // $PWD as a shell sets it; "" when unset
  // Told the whole console output after each write the run makes, when it is set.
  std::function<void(const std::string&)> outputWritten{};
};

class RunHarness {
 public:
  // The worked example's door: board "Harbour Light BBS", champion ANNA MARIA DE LA CRUZ.
  void writeExampleDoor();
  // The door's lock file as the runs before this one left it: empty, 0600.
  void writeLockFile();

  // Runs with the date "MM-DD-YYYY" in the scratch directory.
  RunResult run(const std::string& tail, const std::string& date,
                SystemCalls& system = realSystemCalls());
  RunResult run(const std::string& tail, const std::string& date, const HostSetting& setting);
  // Runs the whole command line, options included: the arguments after the program's name.
  RunResult runCommand(const std::vector<std::string>& arguments, const std::string& date,
                       SystemCalls& system = realSystemCalls());
  RunResult runCommand(const std::vector<std::string>& arguments, const std::string& date,
                       const HostSetting& setting);

  TempDirectory directory;
  // The directory lock's wait: short, so that no test waits the program's minute.
  std::chrono::milliseconds lockWaitLimit{2000};
  std::chrono::milliseconds lockPollPause{1};
  std::string file(const std::string& name) const { return directory / name; }
  // The scratch directory as reasons and listings name it: as this host writes paths, every
  // byte visible.
  std::string shownDirectory() const;
  // Every file of the scratch directory, hidden ones included: its name and its bytes.
  std::map<std::string, std::string> snapshot() const;  // a Snapshot
};

using Snapshot = std::map<std::string, std::string>;

// Checks the door after a normal run that followed a failed or stopped one: it must be as one
// clean run leaves it (`clean`), or, when the earlier run had deleted the score file already,
// as that with some of `dataFiles` left over as they were `before`. Gives whether any were.
bool dataFilesLeftOver(const Snapshot& now, const Snapshot& clean, const Snapshot& before,
                       const std::vector<std::string>& dataFiles);

// A door as the fault, kill and power-cut tests start from it: the example door, data files
// (their names as their bytes; the score file stays the example's), a file the reset leaves
// alone, and the bulletins as the scenario has them, each missing when it has none.
struct DoorScenario {
  const char* what;
  std::optional<std::string> plain;
  std::optional<std::string> ansi;
};
// Bulletins present (the plain one ending in a byte 26), both missing, and an ANSI bulletin
// saved by an editor with a SAUCE record.
const std::vector<DoorScenario>& doorScenarios();
void writeDoorScenario(RunHarness& door, const DoorScenario& scenario,
                       const std::vector<std::string>& dataFiles);

// The console bytes of a complete run up to ">> Removing old files", as a redirected run
// writes them.
std::string completeRunConsole();

// The text with the code location of each report ("at address 3F2A:0091") blotted out as
// "at address ####:####": it only has to be well formed, and it moves with the sources.
std::string blotAddress(const std::string& text);

}  // namespace talmor::testing
