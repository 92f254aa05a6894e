// talmor: the monthly Hall of Fame bulletin generator for a door game.
#include <string>

#include "files/system_calls.h"
#include "run/generator_run.h"
#include "run/system_clock.h"
#include "run/terminal_console.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  talmor::TerminalConsole console;
  const talmor::SystemClock clock;
  talmor::Host host{console, clock, talmor::realSystemCalls(), talmor::currentWorkingDirectory()};
  return talmor::generatorRun(tail, host);
}
