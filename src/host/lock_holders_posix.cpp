/*
 * Finds the locks on an open file by matching text that the kernel writes under /proc. The file is
 * first keyed by its mount's device number and its inode. The lock list then gives the distinct
 * locks with that key, and a walk over the descriptors of the visible processes attaches holders
 * to them. These sources are read one after another, not as one snapshot, so a process may end or
 * a lock may go in between.
 */
#include "host/lock_holders_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
      // Zero bytes is the end of the file and counts as success. An error gives false, and `text`
      // may then hold the part read before it.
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
    // A last line without "\n" has end == size, so end + 1 would pass the end of the view; the
    // minimum leaves it empty and ends the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
    // The colon must follow the name at once, so a longer field that merely begins with `name`
    // does not match. The size test comes first because it makes the index valid.
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == ':') {
      const auto words = wordsOf(line.substr(name.size() + 1));
      if (!words.empty()) return words[0];
    }
  }
  return {};
}

// The effective user of the process whose /proc/PID/status is `status` ("Uid:" real, effective).
bool effectiveUserOf(std::string_view status, std::uint32_t& user) {
  while (!status.empty()) {
    const auto end = std::min(status.find('\n'), status.size());
    const std::string_view line = status.substr(0, end);
    status.remove_prefix(std::min(end + 1, status.size()));
    if (line.substr(0, 4) != "Uid:") continue;
    const auto words = wordsOf(line.substr(4));
    // The first number is the real user and the second the effective one: "Uid: 1000 0 0 0" gives
    // 0.
    return words.size() >= 2 && parseNumber(words[1], user, 10);
  }
  return false;
}

// The process counts for POSIX locks only, since two processes can each hold their own read lock
// on one file. For the other kinds the named process need not be the holder, so equal locks of
// separate descriptions fold into one entry that gathers the holders of both. Byte ranges are not
// part of a ListedLock and do not tell locks apart.
bool sameLock(const ListedLock& a, const ListedLock& b) {
  return a.kind == b.kind && a.write == b.write && a.deviceMajor == b.deviceMajor &&
         a.deviceMinor == b.deviceMinor && a.inode == b.inode &&
         (a.kind != HeldLock::Kind::Posix || a.process == b.process);
}

// The process `process` as a holder: its effective user from /proc/PID/status.
bool holderOf(const std::string& process, HeldLock::Holder& holder) {
  std::string status;
  // This also fails when the process has ended since its number was listed; callers then leave the
  // holder out.
  if (!readProcFile("/proc/" + process + "/status", status) ||
      !effectiveUserOf(status, holder.user)) {
    return false;
  }
  if (!parseNumber(std::string_view(process), holder.process, 10)) return false;
  holder.thisProcess = holder.process == static_cast<std::int64_t>(::getpid());
  return true;
}

// The names of a directory of /proc that are numbers: processes, or descriptors.
std::vector<std::string> numberedEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    // Passes over ".", ".." and entries such as "self", which would show this process a second
    // time.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
      names.emplace_back(name);
    }
  }
  ::closedir(directory);
  return names;
}

}  // namespace

bool parseListedLock(std::string_view line, ListedLock& lock) {
  const auto words = wordsOf(line);
  // "1:" kind mode access pid device:inode start end; a waiting lock has "->" after "1:".
  if (words.size() < 6 || words[1] == "->") return false;
  if (words[1] == "POSIX") {
    lock.kind = HeldLock::Kind::Posix;
  } else if (words[1] == "OFDLCK") {
    lock.kind = HeldLock::Kind::Ofd;
  } else if (words[1] == "FLOCK") {
    lock.kind = HeldLock::Kind::Flock;
  } else {
    return false;
  }
  if (words[3] != "READ" && words[3] != "WRITE") return false;
  lock.write = words[3] == "WRITE";
  // A process field that is no number is not an error: the lock still counts, with no process
  // named.
  if (!parseNumber(words[4], lock.process, 10)) lock.process = -1;
  const std::string_view file = words[5];
  const auto first = file.find(':');
  // Without a first colon, npos is carried on, so the one test below covers both missing colons.
  const auto second = first == std::string_view::npos ? first : file.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  // The device parts are hexadecimal and the inode decimal: "00:2a:5308417" splits at 2 and 5 into
  // major 0, minor 42 and inode 5308417. `lock` may be partly filled when this gives false.
  return parseNumber(file.substr(0, first), lock.deviceMajor, 16) &&
         parseNumber(file.substr(first + 1, second - first - 1), lock.deviceMinor, 16) &&
         parseNumber(file.substr(second + 1), lock.inode, 10);
}

bool mountDevice(std::string_view mountInfo, std::string_view mountId, unsigned& major,
                 unsigned& minor) {
  while (!mountInfo.empty()) {
    const auto end = std::min(mountInfo.find('\n'), mountInfo.size());
    const auto words = wordsOf(mountInfo.substr(0, end));
    mountInfo.remove_prefix(std::min(end + 1, mountInfo.size()));
    // mount id, parent id, major:minor, root, mount point...
    if (words.size() < 3 || words[0] != mountId) continue;
    // These numbers are decimal, unlike those of a lock line: "0:48" here is the device that
    // /proc/locks writes as "00:30".
    const auto colon = words[2].find(':');
    return colon != std::string_view::npos && parseNumber(words[2].substr(0, colon), major, 10) &&
           parseNumber(words[2].substr(colon + 1), minor, 10);
  }
  return false;
}

int listLocksOnFile(int fd, std::vector<HeldLock>& locks) {
  // Cleared before anything can fail, so every return of -1 leaves the list empty.
  locks.clear();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  std::string fdInfo;
  std::string mountInfo;
  if (!readProcFile("/proc/self/fdinfo/" + std::to_string(fd), fdInfo) ||
      !readProcFile("/proc/self/mountinfo", mountInfo)) {
    // Replaces the errno of the failed read, so the caller sees the code that means locks cannot
    // be listed here.
    errno = ENOSYS;
    return -1;
  }
  ListedLock file;
  if (!mountDevice(mountInfo, fieldOf(fdInfo, "mnt_id"), file.deviceMajor, file.deviceMinor)) {
    errno = ENOSYS;
    return -1;
  }
  file.inode = static_cast<unsigned long long>(info.st_ino);
  const auto onFile = [&](const ListedLock& lock) {
    return lock.deviceMajor == file.deviceMajor && lock.deviceMinor == file.deviceMinor &&
           lock.inode == file.inode;
  };
  // Every lock held on the file, whether or not its holder can be seen.
  std::string list;
  if (!readProcFile("/proc/locks", list)) {
    errno = ENOSYS;
    return -1;
  }
  std::vector<ListedLock> listed;
  for (std::string_view text = list; !text.empty();) {
    const auto end = std::min(text.find('\n'), text.size());
    ListedLock lock;
    if (parseListedLock(text.substr(0, end), lock) && onFile(lock)) {
      // Lines that differ only in what sameLock ignores, such as two ranges locked by one process,
      // become one entry.
      const bool known = std::any_of(listed.begin(), listed.end(),
                                     [&](const ListedLock& l) { return sameLock(l, lock); });
      if (!known) listed.push_back(lock);
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  // From here on locks[i] describes listed[i]; the loops below index both with the same i, so
  // neither may be reordered or filtered alone.
  for (const ListedLock& lock : listed) {
    HeldLock held;
    held.kind = lock.kind;
    held.write = lock.write;
    locks.push_back(held);
  }
  // With no lock on the file there is no need for the costly walk over every process.
  if (listed.empty()) return 0;
  // The holders: every process whose descriptors show such a lock on the file.
  for (const std::string& process : numberedEntries("/proc")) {
    const std::string base = "/proc/" + process;
    bool seen = false;
    // One flag for each listed lock, so a process with several descriptors of the same lock is
    // added to it once.
    std::vector<bool> holds(listed.size(), false);
    for (const std::string& descriptor : numberedEntries(base + "/fdinfo")) {
      std::string text;
      // The descriptor may have been closed since it was listed; the others are still worth
      // reading.
      if (!readProcFile(base + "/fdinfo/" + descriptor, text)) continue;
      for (std::string_view rest = text; !rest.empty();) {
        const auto end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.substr(0, 5) != "lock:") continue;
        ListedLock lock;
        if (!parseListedLock(line.substr(5), lock) || !onFile(lock)) continue;
        for (std::size_t i = 0; i < listed.size(); ++i) {
          if (sameLock(listed[i], lock)) holds[i] = seen = true;
        }
      }
    }
    if (!seen) continue;
    HeldLock::Holder holder;
    if (!holderOf(process, holder)) continue;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (holds[i]) locks[i].holders.push_back(holder);
    }
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    HeldLock::Holder holder;
    // Only POSIX locks are filled in from the named process, and only where the walk found nobody.
    // Locks still without a holder stay in the result, and the call succeeds.
    if (locks[i].holders.empty() && listed[i].kind == HeldLock::Kind::Posix &&
        listed[i].process > 0 && holderOf(std::to_string(listed[i].process), holder)) {
      locks[i].holders.push_back(holder);
    }
  }
  return 0;
}

}  // namespace talmor
