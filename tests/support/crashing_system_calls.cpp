#include "support/crashing_system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_directory.h"

namespace talmor::testing {

namespace {

void applyWrite(std::string& bytes, off_t offset, const std::string& data) {
  const auto at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), '\0');
  bytes.replace(at, data.size(), data);
}

std::string directoryPart(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The path as the program spells it: no doubled or trailing separators.
std::string normalised(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

const char* powerCutName(PowerCut cut) {
  switch (cut) {
    case PowerCut::NothingLost:
      return "nothing lost";
    case PowerCut::UnsyncedLost:
      return "unsynced writes and entries lost";
    case PowerCut::WritesLost:
      return "unsynced writes lost";
    case PowerCut::EntriesUndone:
      return "unsynced entries undone";
    case PowerCut::LastWriteCut:
      return "last write cut short";
  }
  return "?";
}

CrashingSystemCalls::CrashingSystemCalls(std::string directory, std::size_t stopAt)
    : real_(realSystemCalls()), directory_(normalised(directory)), stopAt_(stopAt) {}

bool CrashingSystemCalls::goesOn() {
  if (!stopped && ++calls == stopAt_) {
    stopped = true;
    throw Killed{};
  }
  if (!stopped) return true;
  errno = EIO;
  return false;
}

void CrashingSystemCalls::changing(const std::string& path, Change change) {
  auto [entry, fresh] = files_.try_emplace(path);
  if (fresh) entry->second.synced = exists(path) ? readFile(path) : "";
  change.order = ++order_;
  entry->second.changes.push_back(std::move(change));
}

void CrashingSystemCalls::removing(const std::string& path, const std::string& bytes) {
  if (directoryPart(path) != directory_) return;
  if (created_.erase(path) == 0 && removed_.count(path) == 0) {
    const auto unsynced = files_.find(path);
    removed_[path] = unsynced != files_.end() ? unsynced->second.synced : bytes;
  }
  files_.erase(path);
}

int CrashingSystemCalls::open(const std::string& path, int flags, mode_t mode) {
  if (!goesOn()) return -1;
  const bool existed = exists(path);
  const int fd = real_.open(path, flags, mode);
  if (fd < 0) return fd;
  open_[fd] = path;
  // A removed entry made again is left to removed_: undone, it holds its bytes of before.
  if (!existed && directoryPart(path) == directory_ && removed_.count(path) == 0) {
    created_.insert(path);
  }
  return fd;
}

ssize_t CrashingSystemCalls::read(int fd, void* buffer, size_t count) {
  return goesOn() ? real_.read(fd, buffer, count) : -1;
}

ssize_t CrashingSystemCalls::pread(int fd, void* buffer, size_t count, off_t offset) {
  return goesOn() ? real_.pread(fd, buffer, count, offset) : -1;
}

ssize_t CrashingSystemCalls::pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (!goesOn()) return -1;
  const ssize_t written = real_.pwrite(fd, buffer, count, offset);
  if (written > 0) {
    changing(open_[fd],
             {0, false, offset,
              std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(written))});
  }
  return written;
}

int CrashingSystemCalls::fstat(int fd, struct stat* info) {
  return goesOn() ? real_.fstat(fd, info) : -1;
}

int CrashingSystemCalls::stat(const std::string& path, struct stat* info) {
  return goesOn() ? real_.stat(path, info) : -1;
}

int CrashingSystemCalls::lstat(const std::string& path, struct stat* info) {
  return goesOn() ? real_.lstat(path, info) : -1;
}

int CrashingSystemCalls::ftruncate(int fd, off_t length) {
  if (!goesOn()) return -1;
  const int result = real_.ftruncate(fd, length);
  if (result == 0) changing(open_[fd], {0, true, length, {}});
  return result;
}

int CrashingSystemCalls::fsync(int fd) {
  if (!goesOn()) return -1;
  const int result = real_.fsync(fd);
  if (result != 0) return result;
  const std::string& path = open_[fd];
  if (path == directory_) {
    created_.clear();
    removed_.clear();
  } else {
    files_.erase(path);
  }
  return result;
}

int CrashingSystemCalls::close(int fd) {
  if (!goesOn()) return -1;  // the descriptor stays open until endProgram
  open_.erase(fd);
  return real_.close(fd);
}

int CrashingSystemCalls::unlink(const std::string& path) {
  if (!goesOn()) return -1;
  const bool existed = exists(path);
  const std::string bytes = existed ? readFile(path) : "";
  const int result = real_.unlink(path);
  if (result == 0 && existed) removing(path, bytes);
  return result;
}

// Until the directory is synced, a power cut can undo a rename: both names then hold their
// bytes of before, as an unlink of each followed by a new entry at the target.
int CrashingSystemCalls::rename(const std::string& from, const std::string& to) {
  if (!goesOn()) return -1;
  const bool targetExisted = exists(to);
  const std::string target = targetExisted ? readFile(to) : "";
  const std::string source = exists(from) ? readFile(from) : "";
  const int result = real_.rename(from, to);
  if (result != 0) return result;
  // The moved file's unsynced writes go with it.
  if (auto unsynced = files_.extract(from)) {
    unsynced.key() = to;
    files_.erase(to);
    files_.insert(std::move(unsynced));
  } else {
    files_.erase(to);
  }
  if (directoryPart(to) == directory_) {
    if (created_.erase(from) == 0 && removed_.count(from) == 0) removed_[from] = source;
    if (targetExisted && removed_.count(to) == 0 && created_.count(to) == 0) {
      removed_[to] = target;
    } else if (!targetExisted && removed_.count(to) == 0) {
      created_.insert(to);
    }
  }
  return result;
}

int CrashingSystemCalls::fstatat(int directory, const std::string& name, struct stat* info) {
  return goesOn() ? real_.fstatat(directory, name, info) : -1;
}

int CrashingSystemCalls::unlinkat(int directory, const std::string& name) {
  if (!goesOn()) return -1;
  const std::string path = open_[directory] + "/" + name;
  const bool existed = exists(path);
  const std::string bytes = existed ? readFile(path) : "";
  const int result = real_.unlinkat(directory, name);
  if (result == 0 && existed) removing(path, bytes);
  return result;
}

int CrashingSystemCalls::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return goesOn() ? real_.listDirectory(path, names) : -1;
}

int CrashingSystemCalls::flock(int fd, int operation) {
  return goesOn() ? real_.flock(fd, operation) : -1;
}

int CrashingSystemCalls::fcntlLock(int fd, int command, struct flock* lock) {
  return goesOn() ? real_.fcntlLock(fd, command, lock) : -1;
}

int CrashingSystemCalls::chdir(const std::string& path) {
  return goesOn() ? real_.chdir(path) : -1;
}

int CrashingSystemCalls::statx(int directory, const std::string& path, int flags, unsigned int mask,
                               struct statx* info) {
  return goesOn() ? real_.statx(directory, path, flags, mask, info) : -1;
}

bool CrashingSystemCalls::endProgram(PowerCut cut) {
  for (const auto& [fd, path] : open_) real_.close(fd);
  open_.clear();
  const bool losesWrites = cut == PowerCut::UnsyncedLost || cut == PowerCut::WritesLost;
  const bool undoesEntries = cut == PowerCut::UnsyncedLost || cut == PowerCut::EntriesUndone;
  bool lost = false;
  if (losesWrites) {
    for (const auto& [path, unsynced] : files_) {
      if (!exists(path)) continue;
      writeFile(path, unsynced.synced);
      lost = true;
    }
  }
  if (cut == PowerCut::LastWriteCut) {
    const std::string* lastPath = nullptr;
    const Change* last = nullptr;
    for (const auto& [path, unsynced] : files_) {
      for (const Change& change : unsynced.changes) {
        if (!change.truncate && change.bytes.size() > 1 &&
            (last == nullptr || change.order > last->order)) {
          lastPath = &path;
          last = &change;
        }
      }
    }
    if (last != nullptr && exists(*lastPath)) {
      std::string bytes = files_.at(*lastPath).synced;
      for (const Change& change : files_.at(*lastPath).changes) {
        if (change.order == last->order) {
          applyWrite(bytes, change.offset, change.bytes.substr(0, change.bytes.size() / 2));
          break;
        }
        if (change.truncate) {
          bytes.resize(static_cast<std::size_t>(change.offset), '\0');
        } else {
          applyWrite(bytes, change.offset, change.bytes);
        }
      }
      writeFile(*lastPath, bytes);
      lost = true;
    }
  }
  if (undoesEntries) {
    for (const std::string& path : created_) {
      if (::unlink(path.c_str()) == 0) lost = true;
    }
    for (const auto& [path, bytes] : removed_) {
      writeFile(path, bytes);
      lost = true;
    }
  }
  return lost;
}

// ---- Identity of the run
// -------------------------------------------------------------------------

std::uint32_t CrashingSystemCalls::effectiveUser() { return real_.effectiveUser(); }

int CrashingSystemCalls::entryOwnership(const std::string& path, EntryOwnership& entry) {
  return goesOn() ? real_.entryOwnership(path, entry) : -1;
}

int CrashingSystemCalls::readLink(const std::string& path, std::string& target) {
  return goesOn() ? real_.readLink(path, target) : -1;
}

int CrashingSystemCalls::userAccount(std::uint32_t user, UserAccount& account) {
  return goesOn() ? real_.userAccount(user, account) : -1;
}

int CrashingSystemCalls::setSupplementaryGroups(const std::vector<std::uint32_t>&) {
  return goesOn() ? 0 : -1;
}

int CrashingSystemCalls::setGroup(std::uint32_t) { return goesOn() ? 0 : -1; }

int CrashingSystemCalls::setUser(std::uint32_t) { return goesOn() ? 0 : -1; }

}  // namespace talmor::testing
