// The run driver: one straight pass from the banner to the removal of the game's data files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace talmor {

class Clock;
class Console;
class SystemCalls;

// Everything a run takes from the machine it runs on.
struct Host {
  Console& console;
  const Clock& clock;
  SystemCalls& system;
  std::string currentDirectory;  // absolute; empty when it cannot be learnt
  // How long a run waits for another run in the same directory to end, and how often it looks.
  std::chrono::milliseconds lockWaitLimit{std::chrono::seconds(60)};
  std::chrono::milliseconds lockPollPause{20};
  // The current directory as the shell that started the run names it ($PWD): the path a root
  // run judges when it names the current directory, so that the links on the way are seen.
  // Empty when unset.
  std::string shellDirectory{};
};

// What the options in front of the command tail ask of a run.
struct RunOptions {
  // Run in this directory (relative to the current one). One that cannot be entered is
  // reported as "Path not found", with no step.
  std::optional<std::string> directory;
  // On a day other than the first, run as on the first when the score file shows that this
  // month's first was missed (it was created before this month began).
  bool catchUp = false;
  // Change nothing; show what a run would append and delete.
  bool dryRun = false;
  // Write the board codes of the champion's name and score as typed, for a board that shows
  // its bulletins without expanding codes; by default each becomes a full stop.
  bool keepBoardCodes = false;
  // After a failure, end without the key prompt even on a terminal: for a scheduler that
  // starts the run on a terminal of its own that nobody watches.
  bool noWait = false;
  // Append each console line and reason line of the run, with its time and game, to this file
  // (a relative name is taken from the door directory), opened with the rights the run writes
  // with (see LoggedConsole and RunLog). A log that cannot be opened or written is said on
  // standard error and changes nothing else. A dry run writes none.
  std::optional<std::string> log;
  // Write TALMOR.ANS as a web page: to this file, or to TALMOR.HTM in the door directory when
  // it is empty.
  std::optional<std::string> page;
};

// Runs the generator on the command tail (the command line after the program's name) and
// gives the exit status: 255 after a reported failure, 0 for every other end. Every end closes
// all open files; a failure while the bulletins are written first puts both back as they were.
// One run at a time works in a directory: from the configuration file on, a run holds the
// directory's lock (let go before a key wait), and first takes back the bulletins' appends of
// a run that was killed or cut off on the way.
// Every end without the month's work done, other than the date gate and a reported failure,
// writes its reason to standard error.
int generatorRun(std::string_view commandTail, Host& host, const RunOptions& options = {});

}  // namespace talmor
