#include "base/console.h"

#include <string>

namespace talmor {

void writeConsoleLine(Console& console, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      line += "\r\n";
    } else {
      line += c;
    }
  }
  line += "\r\n";
  console.writeOutput(line);
}

void writeTextLines(Console& console, std::string_view text) {
  const std::string_view end = console.textLineEnd();
  std::string lines;
  lines.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') {
      lines += end;
    } else {
      lines += c;
    }
  }
  console.writeOutput(lines);
}

void clearScreen(Console& console) {
  if (console.outputIsDisplay()) console.writeControl("\x1b[2J\x1b[H");
}

void soundBell(Console& console) { console.writeControl("\a"); }

}  // namespace talmor
