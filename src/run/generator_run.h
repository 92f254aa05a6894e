// The run driver: one straight pass from the banner to the removal of the game's data files.
#pragma once

#include <chrono>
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
};

// Runs the generator on the command tail (the command line after the program's name) and
// gives the exit status: 255 after a reported failure, 0 for every other end. Every end closes
// all open files; a failure while the bulletins are written first puts both back as they were.
// One run at a time works in a directory: from the configuration file on, a run holds the
// directory's lock (let go before a key wait), and first takes back the bulletins' appends of
// a run that was killed or cut off on the way.
int generatorRun(std::string_view commandTail, Host& host);

}  // namespace talmor
