#include "files/path_walk.h"

#include <cerrno>
#include <deque>
#include <utility>

#include "base/visible_bytes.h"
#include "files/path_completion.h"
#include "host/file_descriptor.h"

namespace talmor {

namespace {

constexpr int linkLimit = 40;  // as the kernel's own limit on links followed in one path

std::deque<std::string> partsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

PathWalk failedWalk(PathWalk walk, int error) {
  walk.error = error;
  return walk;
}

// Records the directory open as `fd`, reached as `path`: its owner as the descriptor gives it,
// so that what is judged is what was opened.
bool reached(SystemCalls& system, int fd, const std::string& path, PathWalk& walk) {
  PathStep step;
  step.path = path;
  if (system.entryOwnershipAt(fd, "", step.entry) != 0) return false;
  walk.steps.push_back(std::move(step));
  return true;
}

}  // namespace

PathWalk walkPath(SystemCalls& system, const std::string& path) {
  const std::string root = "/";
  PathWalk walk;
  FileDescriptor current(system, system.openDirectoryAt(-1, root));
  if (!current.isOpen() || !reached(system, current.get(), root, walk)) {
    return failedWalk(std::move(walk), errno);
  }
  std::string currentPath = root;
  std::uint32_t currentOwner = walk.steps.back().entry.user;
  std::deque<std::string> todo = partsOf(path);
  int links = 0;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    if (part == "." || (part == ".." && currentPath == root)) continue;
    const std::string next = part == ".." ? directoryOf(currentPath) : pathIn(currentPath, part);
    FileDescriptor opened(system, system.openDirectoryAt(current.get(), part));
    if (opened.isOpen() && part == ".." && !walk.steps.back().isLink()) {
      // The directory left leads nowhere: its parent is the one every step so far came
      // through, which no owner of a directory below it can change.
      walk.steps.pop_back();
    }
    if (opened.isOpen()) {
      if (!reached(system, opened.get(), next, walk)) return failedWalk(std::move(walk), errno);
      current = std::move(opened);
      currentPath = next;
      currentOwner = walk.steps.back().entry.user;
      continue;
    }
    const int openError = errno;
    if (openError != ELOOP && openError != ENOTDIR) return failedWalk(std::move(walk), openError);
    PathStep link;
    link.path = next;
    link.holder = currentOwner;
    if (system.entryOwnershipAt(current.get(), part, link.entry) != 0) {
      return failedWalk(std::move(walk), errno);
    }
    if (!link.isLink()) return failedWalk(std::move(walk), ENOTDIR);
    std::string target;
    if (++links > linkLimit) return failedWalk(std::move(walk), ELOOP);
    if (system.readLinkAt(current.get(), part, target) != 0) {
      return failedWalk(std::move(walk), errno);
    }
    walk.steps.push_back(std::move(link));
    const std::deque<std::string> parts = partsOf(target);
    todo.insert(todo.begin(), parts.begin(), parts.end());
    if (!target.empty() && target.front() == '/') {
      current = FileDescriptor(system, system.openDirectoryAt(-1, root));
      if (!current.isOpen() || !reached(system, current.get(), root, walk)) {
        return failedWalk(std::move(walk), errno);
      }
      currentPath = root;
      currentOwner = walk.steps.back().entry.user;
    }
  }
  walk.end = current.release();
  return walk;
}

namespace {

bool trustedDirectory(const EntryOwnership& entry, std::uint32_t user) {
  if (entry.user == 0 && (entry.permissions & 01000) != 0) return true;
  return (entry.user == 0 || entry.user == user) && (entry.permissions & 022) == 0;
}

std::string shownOwner(std::uint32_t user) {
  return user == 0 ? "root" : "user " + std::to_string(user);
}

FileWalk failedFileWalk(int error) {
  FileWalk walk;
  walk.error = error;
  return walk;
}

FileWalk unsafeFileWalk(std::string step) {
  FileWalk walk;
  walk.unsafe = true;
  walk.unsafeStep = std::move(step);
  return walk;
}

// Why the directory at `path` may not be passed by a run as `user`.
std::string unsafeDirectoryStep(const std::string& path, const EntryOwnership& entry,
                                std::uint32_t user) {
  const std::string shown = "its way leads through the directory " + visibleBytes(path);
  if (entry.user != 0 && entry.user != user)
    return shown + ", which belongs to " + shownOwner(entry.user);
  return shown + ", which group or others can write";
}

bool isDoor(const WalkContext& context, const EntryOwnership& entry) {
  return context.door && context.door->device == entry.device && context.door->inode == entry.inode;
}

}  // namespace

std::string unsafeLinkStep(const std::string& path, std::uint32_t owner) {
  return "its way leads through the symbolic link " + visibleBytes(path) + ", which belongs to " +
         shownOwner(owner);
}

FileWalk walkToFile(SystemCalls& system, int from, const std::string& name, std::uint32_t user,
                    const WalkContext& context) {
  const std::string root = "/";
  const bool absolute = !name.empty() && name.front() == '/';
  FileDescriptor current(system,
                         system.openDirectoryAt(absolute ? -1 : from, absolute ? root : "."));
  if (!current.isOpen()) return failedFileWalk(errno);
  std::string currentPath = absolute ? root : context.fromPath;
  std::deque<std::string> todo = partsOf(name);
  if (todo.empty()) return failedFileWalk(ENOENT);
  int links = 0;
  std::string fileName;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (part == "." && !last) continue;
    const std::string next = part == "." ? currentPath
                             : part == ".." && currentPath.find('/') != std::string::npos
                                 ? directoryOf(currentPath)
                                 : pathIn(currentPath, part);
    EntryOwnership entry;
    if (!last || part == "." || part == "..") {
      FileDescriptor opened(system, system.openDirectoryAt(current.get(), part));
      if (opened.isOpen()) {
        if (system.entryOwnershipAt(opened.get(), "", entry) != 0) return failedFileWalk(errno);
        if (!isDoor(context, entry) && !trustedDirectory(entry, user)) {
          return unsafeFileWalk(unsafeDirectoryStep(next, entry, user));
        }
        if (last) return failedFileWalk(EISDIR);
        current = std::move(opened);
        currentPath = next;
        continue;
      }
      const int openError = errno;
      if (openError != ELOOP && openError != ENOTDIR) return failedFileWalk(openError);
    }
    if (system.entryOwnershipAt(current.get(), part, entry) != 0) {
      if (last && errno == ENOENT) {
        fileName = part;  // none there yet
        break;
      }
      return failedFileWalk(errno);
    }
    if (entry.kind != EntryOwnership::Kind::SymbolicLink) {
      if (!last) return failedFileWalk(ENOTDIR);
      fileName = part;
      break;
    }
    if (entry.user != 0 && entry.user != user) {
      if (!last) return unsafeFileWalk(unsafeLinkStep(next, entry.user));
      fileName =
          part;  // another user's link as the last part: the caller judges it by where it lies
      break;
    }
    std::string target;
    if (++links > linkLimit) return failedFileWalk(ELOOP);
    if (system.readLinkAt(current.get(), part, target) != 0) return failedFileWalk(errno);
    const std::deque<std::string> parts = partsOf(target);
    if (parts.empty()) return failedFileWalk(ENOENT);
    todo.insert(todo.begin(), parts.begin(), parts.end());
    if (target.front() == '/') {
      current = FileDescriptor(system, system.openDirectoryAt(-1, root));
      if (!current.isOpen()) return failedFileWalk(errno);
      currentPath = root;
    }
  }
  FileWalk walk;
  walk.directory = current.release();
  walk.directoryPath = currentPath;
  walk.name = fileName;
  return walk;
}

}  // namespace talmor
