#include "support/temp_directory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "host/system_calls.h"

namespace talmor::testing {

std::string missingDrive() {
  char letter = 'Z';
  while (letter > 'A' && driveDirectory(letter)) --letter;
  return std::string(1, letter) + ":";
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Read-only entries and directories without permissions must not survive the test.
  for (auto it = std::filesystem::recursive_directory_iterator(
           hostPath(path_), std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(hostPath(path_), ignored);
}

std::vector<std::string> TempDirectory::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(hostPath(path_))) {
    const std::string name = runPath(entry.path().filename());
    // A door's lock file, which the first run makes and no run removes or writes, is left
    // out while it is an empty file: the lock tests look at it themselves.
    if (name == ".TALMOR.LCK" && entry.is_regular_file() && !entry.is_symlink() &&
        entry.file_size() == 0) {
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(hostPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(hostPath(path), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void makeDirectory(const std::string& path) { std::filesystem::create_directories(hostPath(path)); }

void removeFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(hostPath(path), ignored);
}

void renameFile(const std::string& from, const std::string& to) {
  std::error_code ignored;
  std::filesystem::rename(hostPath(from), hostPath(to), ignored);
}

}  // namespace talmor::testing
