// talmor: the monthly Hall of Fame bulletin generator for a door game.
#include <string>
#include <vector>

#include "base/system_clock.h"
#include "files/system_calls.h"
#include "run/command_line.h"
#ifdef _WIN32
#include "files/win32_names.h"
#include "run/windows_console.h"
#else
#include "run/terminal_console.h"
#endif

namespace {

int run(const std::vector<std::string>& arguments, talmor::Console& console) {
  const talmor::SystemClock clock;
  talmor::Host host{console, clock, talmor::realSystemCalls(), talmor::currentWorkingDirectory()};
  return talmor::runCommandLine(arguments, host);
}

}  // namespace

#ifdef _WIN32
// The arguments as Windows holds them, in UTF-16, whatever the code page: UTF-8 from here on.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(talmor::utf16ToUtf8(argv[i]));
  talmor::WindowsConsole console;
  return run(arguments, console);
}
#else
int main(int argc, char** argv) {
  if (!talmor::prepareProcess()) return 255;  // with nowhere to say so
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  talmor::TerminalConsole console;
  return run(arguments, console);
}
#endif
