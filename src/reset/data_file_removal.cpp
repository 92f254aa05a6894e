#include "reset/data_file_removal.h"

#include <array>
#include <cstdint>

#include "files/file_deletion.h"
#include "run/console.h"
#include "run/failure_policy.h"

namespace talmor {

namespace {

struct Removal {
  std::int16_t step;
  const char* pattern;
};

constexpr std::array<Removal, 4> removals{{
    {step::RemoveUsr, "*.USR"},
    {step::RemoveSco, "*.SCO"},
    {step::RemoveInx, "*.INX"},
    {step::RemoveSav, "*.SAV"},
}};

}  // namespace

void removeDataFiles(Console& console, SystemCalls& system, const std::string& currentDirectory,
                     FailurePolicy& policy) {
  writeConsoleLine(console, ">> Removing old files");
  ErrorTrap trap;
  for (const Removal& removal : removals) trap.absorbedSteps.push_back(removal.step);
  policy.putInForce(trap);
  PatternDeletion deletion(system, currentDirectory);
  for (const Removal& removal : removals) {
    policy.runStep(removal.step, [&] { deletion.deleteMatching(removal.pattern); });
  }
  policy.beginStep(step::End);
  endRun();
}

}  // namespace talmor
