// The run driver: one straight pass from the banner to the removal of the game's data files.
#pragma once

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
};

// Runs the generator on the command tail (the command line after the program's name) and
// gives the exit status: 255 after a reported failure, 0 for every other end. Every end closes
// all open files; a failure while the bulletins are written first puts both back as they were.
int generatorRun(std::string_view commandTail, Host& host);

}  // namespace talmor
