// The door game's configuration file, read for the board name on its second line.
#pragma once

#include <string>

namespace talmor {

class TextFiles;

struct DoorConfig {
  std::string boardName;  // line 2 without its blanks (byte 32 only) at both ends
};

// Opens `configPath` as given, reads five lines, closes the file and keeps the second. Fails
// as the file layer fails: above all "File not found", and "Input past end of file" for a
// file of fewer than five lines.
DoorConfig readDoorConfig(TextFiles& files, const std::string& configPath);

}  // namespace talmor
