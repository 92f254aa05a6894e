// The monthly reset: the game's data files of the old month are deleted, the last stage of a
// complete run.
#pragma once

#include <string>

namespace talmor {

class Console;
class DirectoryNames;
class FailurePolicy;
struct PlannedChanges;

// Deletes every "*.USR", "*.SCO", "*.INX" and "*.SAV" file of the current directory, in that
// order, each pattern's failure absorbed without a console message, and ends the run normally
// once the directory is synced. Does not return. Each file a pattern left is named on standard
// error, one line each: "B.USR was not deleted: read-only" (or "locked by another program",
// or the system's refusal), then "C.USR was not deleted: it comes after B.USR" for each match
// after it.
// With a `plan`, a dry run's, the deletions are listed there instead of made.
[[noreturn]] void removeDataFiles(Console& console, DirectoryNames& names,
                                  const std::string& currentDirectory, FailurePolicy& policy,
                                  PlannedChanges* plan = nullptr);

}  // namespace talmor
