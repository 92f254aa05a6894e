// The monthly reset: the game's data files of the old month are deleted, the last stage of a
// complete run.
#pragma once

#include <string>
#include <vector>

namespace talmor {

class Console;
class DirectoryNames;
class DiskChanges;
class FileHolds;
class FailurePolicy;

// Another game of the table, whose score file (its code + ".SCO") the reset matches too.
struct OtherGame {
  std::string code;
  std::string title;
};

// Deletes every "*.USR", "*.SCO", "*.INX" and "*.SAV" file of the current directory, in that
// order, each pattern's failure absorbed without a console message, and ends the run normally
// once the directory is synced. Memory that runs out once ">> Removing old files" is written is
// such a failure of the pattern it runs out in, or whose lines it runs out in: the matches
// still in place are named as that pattern left them, the first for memory running out. Does not
// return. Each file a pattern left is named on standard error, one line each: "B.USR was not
// deleted: read-only" (or "locked by another program", or the system's refusal), then "C.USR was
// not deleted: it comes after B.USR" for each match after it. The files are deleted through
// `changes`, other programs' locks looked for through `holds`; when the changes are only planned,
// the lines say "would not be deleted" and "would be deleted". The patterns match the data files of
// every game: a score file of `otherGames` that goes with them is named on standard error too, with
// the advice to give each game a directory of its own (otherScoreFileReason).
[[noreturn]] void removeDataFiles(Console& console, DirectoryNames& names, DiskChanges& changes,
                                  FileHolds& holds, const std::string& currentDirectory,
                                  FailurePolicy& policy,
                                  const std::vector<OtherGame>& otherGames = {});

// The line for standard error when the reset deletes `file` (as the directory spells it), the
// score file of `game`, or would delete it in a dry run.
std::string otherScoreFileReason(const std::string& file, const OtherGame& game, bool dryRun);

}  // namespace talmor
