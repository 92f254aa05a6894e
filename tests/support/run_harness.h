// Runs the generator in-process against a scratch door directory with a fixed date.
#pragma once

#include <string>

#include "files/system_calls.h"
#include "support/captured_console.h"
#include "support/temp_directory.h"

namespace talmor::testing {

struct RunResult {
  int status = -1;
  std::string console;      // everything written to standard output, redirected
  std::string diagnostics;  // the report line copied to standard error
  std::string reasons;      // the "talmor: " lines written to standard error
};

class RunHarness {
 public:
  // The worked example's door: board "Harbour Light BBS", champion ANNA MARIA DE LA CRUZ.
  void writeExampleDoor();

  // Runs with the date "MM-DD-YYYY" in the scratch directory.
  RunResult run(const std::string& tail, const std::string& date,
                SystemCalls& system = realSystemCalls());

  TempDirectory directory;
  std::string file(const std::string& name) const { return directory / name; }
};

// The console bytes of a complete run up to ">> Removing old files", as a redirected run
// writes them.
std::string completeRunConsole();

}  // namespace talmor::testing
