#include "support/dry_run_fixture.h"

#include <algorithm>
#include <filesystem>

#include "support/record_token.h"

namespace talmor::testing {

DirectorySnapshot snapshot(const std::string& directory) {
  DirectorySnapshot entries;
  for (const auto& entry : std::filesystem::directory_iterator(hostPath(directory))) {
    const auto status = std::filesystem::symlink_status(entry.path());
    const bool regular = status.type() == std::filesystem::file_type::regular;
    const unsigned mode =
        static_cast<unsigned>(status.permissions()) | (static_cast<unsigned>(status.type()) << 16);
    const std::string name = entry.path().filename().string();
    std::string bytes = regular ? readFile(entry.path().string()) : std::string();
    entries.emplace_back(name, mode, isMonthRecordName(name) ? maskedRecordToken(bytes) : bytes);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void writeDoor(RunHarness& door) {
  door.writeExampleDoor();
  door.writeLockFile();  // so that the dry run takes the lock shared, as beside another run
  for (const char* name :
       {"A.USR", "RO.USR", "Z.USR", "ZENDAL.SCO", "GAME.INX", ".HIDDEN.USR", "NOTES.TXT"}) {
    writeFile(door.file(name), name);
  }
  setMode(door.file("RO.USR"), 0444);
  makeDirectory(door.file("OLD.SAV"));
}

}  // namespace talmor::testing
