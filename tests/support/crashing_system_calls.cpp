#include "support/crashing_system_calls.h"

#include <cerrno>
#include <filesystem>

#include "support/temp_directory.h"

namespace talmor::testing {

namespace {

void applyWrite(std::string& bytes, FileOffset offset, const std::string& data) {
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

CrashingSystemCalls::CrashingSystemCalls(std::string directory, std::size_t stopAt,
                                         SystemCalls& wrapped)
    : ForwardingSystemCalls(wrapped),
      directory_(normalised(directory)),
      stopAt_(stopAt) {}

bool CrashingSystemCalls::goesOn(Call call) {
  if (!stopped && ++calls == stopAt_) {
    stopped = true;
    // A close may be a destructor's, which lets nothing out: there the kill is only recorded.
    if (call != Call::Close) throw Killed{};
  }
  if (!stopped) return true;
  errno = EIO;
  return false;
}

void CrashingSystemCalls::changing(const std::string& path, Change change, int fd) {
  auto [entry, fresh] = files_.try_emplace(path);
#ifdef _WIN32
  // Windows lets no other handle read a file that the run holds for writing: through its own.
  if (fresh) {
    FileStatus info;
    std::string bytes;
    if (wrapped().fstat(fd, info) == 0) {
      bytes.resize(static_cast<std::size_t>(info.size));
      const std::int64_t got = readAt(wrapped(), fd, bytes.data(), bytes.size(), 0);
      bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    entry->second.synced = bytes;
  }
#else
  (void)fd;
  if (fresh) entry->second.synced = exists(path) ? readFile(path) : "";
#endif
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

std::string CrashingSystemCalls::pathAt(int directory, const std::string& name) {
  const auto found = open_.find(directory);
  return normalised((found == open_.end() ? std::string() : found->second) + "/" + name);
}

int CrashingSystemCalls::opened(const std::string& path, int fd, bool existed) {
  if (fd < 0) return fd;
  open_[fd] = path;
  // A removed entry made again is left to removed_: undone, it holds its bytes of before.
  if (!existed && directoryPart(path) == directory_ && removed_.count(path) == 0) {
    created_.insert(path);
  }
  return fd;
}

int CrashingSystemCalls::open(const std::string& path, unsigned flags, std::uint32_t permissions) {
  if (!goesOn(Call::Open)) return -1;
  const bool existed = exists(path);
  return opened(normalised(path), wrapped().open(path, flags, permissions), existed);
}

int CrashingSystemCalls::openAt(int directory, const std::string& name, unsigned flags,
                                std::uint32_t permissions) {
  if (!goesOn(Call::Open)) return -1;
  const std::string path = name == "." ? open_[directory] : pathAt(directory, name);
  const bool existed = exists(path);
  return opened(path, wrapped().openAt(directory, name, flags, permissions), existed);
}

std::int64_t CrashingSystemCalls::pwrite(int fd, const void* buffer, std::size_t count,
                                         FileOffset offset) {
  if (!goesOn(Call::Pwrite)) return -1;
  const std::int64_t written = wrapped().pwrite(fd, buffer, count, offset);
  if (written > 0) {
    changing(open_[fd],
             {0, false, offset,
              std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(written))},
             fd);
  }
  return written;
}

int CrashingSystemCalls::ftruncate(int fd, FileOffset length) {
  if (!goesOn(Call::Ftruncate)) return -1;
  const int result = wrapped().ftruncate(fd, length);
  if (result == 0) changing(open_[fd], {0, true, length, {}}, fd);
  return result;
}

int CrashingSystemCalls::fsync(int fd) {
  if (!goesOn(Call::Fsync)) return -1;
  const int result = wrapped().fsync(fd);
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
  if (!goesOn(Call::Close)) return -1;  // the descriptor stays open until endProgram
  open_.erase(fd);
  return wrapped().close(fd);
}

std::string CrashingSystemCalls::bytesBeforeRemoval(const std::string& path) {
#ifdef _WIN32
  // Windows lets no other handle read a file that the run holds: through the run's own.
  for (const auto& [fd, openPath] : open_) {
    if (openPath != path) continue;
    FileStatus info;
    std::string bytes;
    if (wrapped().fstat(fd, info) != 0) continue;
    bytes.resize(static_cast<std::size_t>(info.size));
    const std::int64_t got = readAt(wrapped(), fd, bytes.data(), bytes.size(), 0);
    if (got < 0) continue;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }
#endif
  return readFile(path);
}

int CrashingSystemCalls::removed(const std::string& path, int result, bool existed,
                                 const std::string& bytes) {
  if (result == 0 && existed) removing(path, bytes);
  return result;
}

int CrashingSystemCalls::unlink(const std::string& path) {
  if (!goesOn(Call::Unlink)) return -1;
  const bool existed = exists(path);
  const std::string bytes = existed ? bytesBeforeRemoval(normalised(path)) : "";
  return removed(normalised(path), wrapped().unlink(path), existed, bytes);
}

// Until the directory is synced, a power cut can undo a rename: both names then hold their
// bytes of before, as an unlink of each followed by a new entry at the target.
int CrashingSystemCalls::renameAt(int directory, const std::string& fromName,
                                  const std::string& toName) {
  if (!goesOn(Call::Rename)) return -1;
  const std::string from = pathAt(directory, fromName);
  const std::string to = pathAt(directory, toName);
  const bool targetExisted = exists(to);
  const std::string target = targetExisted ? readFile(to) : "";
  const std::string source = exists(from) ? readFile(from) : "";
  const int result = wrapped().renameAt(directory, fromName, toName);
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

int CrashingSystemCalls::unlinkAt(int directory, const std::string& name) {
  if (!goesOn(Call::Unlink)) return -1;
  const std::string path = pathAt(directory, name);
  const bool existed = exists(path);
  const std::string bytes = existed ? bytesBeforeRemoval(path) : "";
  return removed(path, wrapped().unlinkAt(directory, name), existed, bytes);
}

void endIfKilled(SystemCalls& system) {
  if (const auto* crashing = dynamic_cast<const CrashingSystemCalls*>(&system);
      crashing != nullptr && crashing->stopped) {
    throw Killed{};
  }
}

bool CrashingSystemCalls::endProgram(PowerCut cut) {
  for (const auto& [fd, path] : open_) wrapped().close(fd);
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
      std::error_code error;
      if (std::filesystem::remove(hostPath(path), error)) lost = true;
    }
    for (const auto& [path, bytes] : removed_) {
      writeFile(path, bytes);
      lost = true;
    }
  }
  return lost;
}

// ---- Identity of the run -----------------------------------------------------------------------

int CrashingSystemCalls::setSupplementaryGroups(const std::vector<std::uint32_t>&) {
  return goesOn(Call::SetGroups) ? 0 : -1;
}

int CrashingSystemCalls::setGroup(std::uint32_t) { return goesOn(Call::SetGid) ? 0 : -1; }

int CrashingSystemCalls::setUser(std::uint32_t) { return goesOn(Call::SetUid) ? 0 : -1; }

int CrashingSystemCalls::capabilitiesHeld() { return goesOn(Call::Capabilities) ? 0 : -1; }

}  // namespace talmor::testing
