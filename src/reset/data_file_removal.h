// The monthly reset: the game's data files of the old month are deleted, the last stage of a
// complete run.
#pragma once

#include <string>

namespace talmor {

class Console;
class FailurePolicy;
class SystemCalls;

// Deletes every "*.USR", "*.SCO", "*.INX" and "*.SAV" file of the current directory, in that
// order, each pattern's failure absorbed without a message, and ends the run normally. Does
// not return.
[[noreturn]] void removeDataFiles(Console& console, SystemCalls& system,
                                  const std::string& currentDirectory, FailurePolicy& policy);

}  // namespace talmor
