// talmor: the monthly Hall of Fame bulletin generator for a door game.
#include <string>
#include <vector>

#include "run/command_line.h"
#include "host/console_posix.h"

int main(int argc, char** argv) {
  if (!talmor::prepareProcess()) return 255;  // with nowhere to say so
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  talmor::TerminalConsole console;
  return talmor::runOnThisMachine(arguments, console);
}
