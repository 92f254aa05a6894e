#include "host/lock_list_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/words.h"

namespace talmor {

namespace {

// The whole of a small file of /proc (they have no size to read by); false when it cannot be
// read.
bool readProcFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  text.clear();
  char buffer[8192];
  bool read = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      read = got == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);  // only read
  return read;
}

// The value of the line "name:\tvalue" of `text`, such as fdinfo's "mnt_id".
std::string_view fieldOf(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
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
  while (!mountInfo.empty()) {
    const auto end = std::min(mountInfo.find('\n'), mountInfo.size());
    const auto words = wordsOf(mountInfo.substr(0, end));
    mountInfo.remove_prefix(std::min(end + 1, mountInfo.size()));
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
