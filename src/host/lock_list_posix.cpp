#include "host/lock_list_posix.h"

#include <cerrno>
#include <string>

#include "base/words.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// The whole of a small file of /proc; false when it cannot be read.
bool readProcFile(const std::string& path, std::string& text) {
  return readWholeFile(realSystemCalls(), path, text) == 0;
}

// The value of the line "name:\tvalue" of `text`, such as fdinfo's "mnt_id".
std::string_view fieldOf(std::string_view text, std::string_view name) {
  for (const std::string_view line : linesOf(text)) {
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == ':') {
      const auto words = wordsOf(line.substr(name.size() + 1));
      if (!words.empty()) return words[0];
    }
  }
  return {};
}

}  // namespace

bool mountDevice(std::string_view mountInfo, std::string_view mountId, unsigned& major,
                 unsigned& minor) {
  for (const std::string_view line : linesOf(mountInfo)) {
    const auto words = wordsOf(line);
    // mount id, parent id, major:minor, root, mount point...
    if (words.size() < 3 || words[0] != mountId) continue;
    const auto colon = words[2].find(':');
    return colon != std::string_view::npos && parseNumber(words[2].substr(0, colon), major, 10) &&
           parseNumber(words[2].substr(colon + 1), minor, 10);
  }
  return false;
}

int lockListDeviceOf(int fd, unsigned& major, unsigned& minor) {
  std::string fdInfo;
  std::string mountInfo;
  if (!readProcFile("/proc/self/fdinfo/" + std::to_string(fd), fdInfo) ||
      !readProcFile("/proc/self/mountinfo", mountInfo)) {
    errno = ENOENT;
    return -1;
  }
  const std::string_view mount = fieldOf(fdInfo, "mnt_id");
  if (mount.empty() || !mountDevice(mountInfo, mount, major, minor)) {
    // A mount outside this process's root is not in its table.
    errno = ENOENT;
    return -1;
  }
  return 0;
}

}  // namespace talmor
