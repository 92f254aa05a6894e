#include "inputs/door_config.h"

#include "files/text/text_files.h"

namespace talmor {

namespace {
constexpr int linesRead = 5;
constexpr int boardNameLine = 2;
}  // namespace

DoorConfig readDoorConfig(TextFiles& files, const std::string& configPath) {
  files.openForReading(configPath);
  std::string boardLine;
  for (int line = 1; line <= linesRead; ++line) {
    std::string text = files.readLine();
    if (line == boardNameLine) boardLine = std::move(text);
  }
  files.closeAllFiles();
  const auto last = boardLine.find_last_not_of(' ');
  if (last == std::string::npos) return DoorConfig{};
  boardLine.erase(last + 1);
  boardLine.erase(0, boardLine.find_first_not_of(' '));
  return DoorConfig{boardLine};
}

}  // namespace talmor
