// talmor: the monthly Hall of Fame bulletin generator for a door game, on Windows.
#include <string>
#include <vector>

#include "host/names_windows.h"
#include "run/command_line.h"
#include "host/console_windows.h"

// The arguments as Windows holds them, in UTF-16, whatever the code page: UTF-8 from here on.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(talmor::utf16ToUtf8(argv[i]));
  talmor::WindowsConsole console;
  return talmor::runOnThisMachine(arguments, console);
}
