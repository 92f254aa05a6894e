// The monthly reset: the game's data files of the old month are deleted, the last stage of a
// complete run.
#pragma once

namespace talmor {

class Console;
class FailurePolicy;
class TextFiles;

// Deletes every "*.USR", "*.SCO", "*.INX" and "*.SAV" file of the current directory, in that
// order, each pattern's failure absorbed without a message, and ends the run normally. Does
// not return.
[[noreturn]] void removeDataFiles(Console& console, TextFiles& files, FailurePolicy& policy);

}  // namespace talmor
