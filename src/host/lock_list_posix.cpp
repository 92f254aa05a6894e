#include "host/lock_list_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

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

// The id of the mount that the file open as `fd` lies on (statx's stx_mnt_id, Linux 5.8 and
// later), in the words of /proc/self/mountinfo; empty when the kernel does not say.
std::string mountIdOf(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_MNT_ID, &info) != 0 ||
      (info.stx_mask & STATX_MNT_ID) == 0) {
    return {};
  }
  return std::to_string(info.stx_mnt_id);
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
  const std::string mount = mountIdOf(fd);
  std::string mountInfo;
  // A mount outside this process's root is not in its table.
  if (mount.empty() || !readProcFile("/proc/self/mountinfo", mountInfo) ||
      !mountDevice(mountInfo, mount, major, minor)) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

}  // namespace talmor
