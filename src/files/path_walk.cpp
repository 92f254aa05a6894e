#include "files/path_walk.h"

#include <cerrno>
#include <deque>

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

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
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
    const std::string next = part == ".." ? parentOf(currentPath) : pathIn(currentPath, part);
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

}  // namespace talmor
