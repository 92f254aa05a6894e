#include "files/paths/path_walk.h"

#include <cerrno>
#include <deque>
#include <utility>

#include "base/visible_bytes.h"
#include "files/paths/path_completion.h"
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

// A walk's last part: a directory it opens (walkPath), or a file it names (walkToFile).
enum class WalkEnd { Directory, File };

// What a walk makes of each step it takes: walkSteps calls it at each and goes on only as it
// says. Each call returns 0 to go on, or an errno; `stop` (a step that the rule refuses, as it
// keeps its own why) stops the walk with no errno of the system.
class StepRule {
 public:
  static constexpr int stop = -1;
  // The directory the walk starts from, or the root a link's absolute target starts it again
  // from, open as `fd` and named `path`.
  virtual int started(int fd, const std::string& path) = 0;
  // A directory reached by the part `part`, open as `fd`, named `path`, as `entry` gives it.
  virtual int reached(const std::string& part, const std::string& path,
                      const EntryOwnership& entry) = 0;
  // A symbolic link met at `path`, as `entry` gives it, in the directory reached last.
  // `endsHere` set (only for the last part of a walk to a file) ends the walk at its name, the
  // link not followed.
  virtual int metLink(const std::string& path, const EntryOwnership& entry, bool last,
                      bool& endsHere) = 0;
  // The link at `path` is followed: its target was read.
  virtual void followed(const std::string& path, const EntryOwnership& entry) = 0;

 protected:
  ~StepRule() = default;
};

// Where walkSteps ended: an errno, or StepRule::stop, or 0 with the directory reached, open,
// and for a walk to a file the name of its last part there.
struct StepsWalked {
  int error = 0;
  int directory = -1;
  std::string directoryPath;
  std::string name;
};

StepsWalked failedSteps(int error) {
  StepsWalked walked;
  walked.error = error;
  return walked;
}

// The one walk: `name` step by step from the directory open as `from` (named `fromPath`), or
// from "/" for an absolute name, as walkPath says, each step given to `rule`.
StepsWalked walkSteps(SystemCalls& system, int from, const std::string& fromPath,
                      const std::string& name, WalkEnd end, StepRule& rule) {
  const std::string root = "/";
  const bool absolute = !name.empty() && name.front() == '/';
  FileDescriptor current(system,
                         system.openDirectoryAt(absolute ? -1 : from, absolute ? root : "."));
  if (!current.isOpen()) return failedSteps(errno);
  std::string currentPath = absolute ? root : fromPath;
  if (const int error = rule.started(current.get(), currentPath); error != 0) {
    return failedSteps(error);
  }
  std::deque<std::string> todo = partsOf(name);
  if (end == WalkEnd::File && todo.empty()) return failedSteps(ENOENT);
  int links = 0;
  StepsWalked walked;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    // The last part of a walk to a file is always looked at: it is the file.
    const bool last = end == WalkEnd::File && todo.empty();
    if (!last && (part == "." || (part == ".." && currentPath == root))) continue;
    const std::string next = part == "." ? currentPath
                             : part == ".." && currentPath.find('/') != std::string::npos
                                 ? directoryOf(currentPath)
                                 : pathIn(currentPath, part);
    EntryOwnership entry;
    if (!last || part == "." || part == "..") {
      FileDescriptor opened(system, system.openDirectoryAt(current.get(), part));
      if (opened.isOpen()) {
        if (system.entryOwnershipAt(opened.get(), "", entry) != 0) return failedSteps(errno);
        if (const int error = rule.reached(part, next, entry); error != 0) {
          return failedSteps(error);
        }
        if (last) return failedSteps(EISDIR);
        current = std::move(opened);
        currentPath = next;
        continue;
      }
      const int openError = errno;
      if (openError != ELOOP && openError != ENOTDIR) return failedSteps(openError);
    }
    if (system.entryOwnershipAt(current.get(), part, entry) != 0) {
      if (last && errno == ENOENT) {
        walked.name = part;  // none there yet
        break;
      }
      return failedSteps(errno);
    }
    if (entry.kind != EntryOwnership::Kind::SymbolicLink) {
      if (!last) return failedSteps(ENOTDIR);
      walked.name = part;
      break;
    }
    bool endsHere = false;
    if (const int error = rule.metLink(next, entry, last, endsHere); error != 0) {
      return failedSteps(error);
    }
    if (endsHere) {
      walked.name = part;
      break;
    }
    std::string target;
    if (++links > linkLimit) return failedSteps(ELOOP);
    if (system.readLinkAt(current.get(), part, target) != 0) return failedSteps(errno);
    rule.followed(next, entry);
    const std::deque<std::string> parts = partsOf(target);
    // A file's name ends in a part, which a link to "/" gives none of.
    if (end == WalkEnd::File && parts.empty()) return failedSteps(ENOENT);
    todo.insert(todo.begin(), parts.begin(), parts.end());
    if (!target.empty() && target.front() == '/') {
      current = FileDescriptor(system, system.openDirectoryAt(-1, root));
      if (!current.isOpen()) return failedSteps(errno);
      currentPath = root;
      if (const int error = rule.started(current.get(), currentPath); error != 0) {
        return failedSteps(error);
      }
    }
  }
  walked.directory = current.release();
  walked.directoryPath = currentPath;
  return walked;
}

// walkPath's rule: every step is kept, none refused.
class KeptSteps final : public StepRule {
 public:
  KeptSteps(SystemCalls& system, PathWalk& walk) : system_(system), walk_(walk) {}

  int started(int fd, const std::string& path) override { return keep(fd, path); }
  int reached(const std::string& part, const std::string& path,
              const EntryOwnership& entry) override {
    if (part == ".." && !walk_.steps.back().isLink()) {
      // The directory left leads nowhere: its parent is the one every step so far came
      // through, which no owner of a directory below it can change.
      walk_.steps.pop_back();
    }
    PathStep step;
    step.path = path;
    step.entry = entry;
    walk_.steps.push_back(std::move(step));
    owner_ = entry.user;
    return 0;
  }
  int metLink(const std::string&, const EntryOwnership&, bool, bool&) override { return 0; }
  void followed(const std::string& path, const EntryOwnership& entry) override {
    PathStep link;
    link.path = path;
    link.entry = entry;
    link.holder = owner_;
    walk_.steps.push_back(std::move(link));
  }

 private:
  // Records the directory open as `fd`, reached as `path`: its owner as the descriptor gives
  // it, so that what is judged is what was opened.
  int keep(int fd, const std::string& path) {
    PathStep step;
    step.path = path;
    if (system_.entryOwnershipAt(fd, "", step.entry) != 0) return errno;
    owner_ = step.entry.user;
    walk_.steps.push_back(std::move(step));
    return 0;
  }

  SystemCalls& system_;
  PathWalk& walk_;
  std::uint32_t owner_ = 0;  // of the directory reached last
};

}  // namespace

PathWalk walkPath(SystemCalls& system, const std::string& path) {
  PathWalk walk;
  KeptSteps rule(system, walk);
  // From "/", whatever the path begins with.
  const StepsWalked walked = walkSteps(system, -1, "/", path.starts_with('/') ? path : "/" + path,
                                       WalkEnd::Directory, rule);
  walk.error = walked.error;
  walk.end = walked.directory;
  return walk;
}

DirectoryTrust directoryTrust(const EntryOwnership& entry, std::uint32_t user) {
  if (entry.user == 0 && (entry.permissions & 01000) != 0) return DirectoryTrust::Trusted;
  if (entry.user != 0 && entry.user != user) return DirectoryTrust::OtherOwner;
  if ((entry.permissions & 022) != 0) return DirectoryTrust::WritableByOthers;
  return DirectoryTrust::Trusted;
}

namespace {

std::string shownOwner(std::uint32_t user) {
  return user == 0 ? "root" : "user " + std::to_string(user);
}

// Why the directory at `path` may not be passed by a run as `user`.
std::string unsafeDirectoryStep(const std::string& path, const EntryOwnership& entry,
                                std::uint32_t user) {
  const std::string shown = "its way leads through the directory " + visibleBytes(path);
  if (directoryTrust(entry, user) == DirectoryTrust::OtherOwner)
    return shown + ", which belongs to " + shownOwner(entry.user);
  return shown + ", which group or others can write";
}

bool isDoor(const WalkContext& context, const EntryOwnership& entry) {
  return context.door && context.door->device == entry.device && context.door->inode == entry.inode;
}

// walkToFile's rule: a step that another user could change stops the walk.
class TrustedSteps final : public StepRule {
 public:
  TrustedSteps(std::uint32_t user, const WalkContext& context, std::string& unsafeStep)
      : user_(user), context_(context), unsafeStep_(unsafeStep) {}

  int started(int, const std::string&) override { return 0; }
  int reached(const std::string&, const std::string& path,
              const EntryOwnership& entry) override {
    if (isDoor(context_, entry) || directoryTrust(entry, user_) == DirectoryTrust::Trusted) {
      return 0;
    }
    unsafeStep_ = unsafeDirectoryStep(path, entry, user_);
    return stop;
  }
  int metLink(const std::string& path, const EntryOwnership& entry, bool last,
              bool& endsHere) override {
    if (entry.user == 0 || entry.user == user_) return 0;
    // Another user's link as the last part: the caller judges it by where it lies.
    endsHere = last;
    if (!last) unsafeStep_ = unsafeLinkStep(path, entry.user);
    return last ? 0 : stop;
  }
  void followed(const std::string&, const EntryOwnership&) override {}

 private:
  std::uint32_t user_;
  const WalkContext& context_;
  std::string& unsafeStep_;
};

}  // namespace

std::string unsafeLinkStep(const std::string& path, std::uint32_t owner) {
  return "its way leads through the symbolic link " + visibleBytes(path) + ", which belongs to " +
         shownOwner(owner);
}

FileWalk walkToFile(SystemCalls& system, int from, const std::string& name, std::uint32_t user,
                    const WalkContext& context) {
  FileWalk walk;
  TrustedSteps rule(user, context, walk.unsafeStep);
  StepsWalked walked = walkSteps(system, from, context.fromPath, name, WalkEnd::File, rule);
  if (walked.error == StepRule::stop) {
    walk.unsafe = true;
  } else {
    walk.error = walked.error;
  }
  walk.directory = walked.directory;
  walk.directoryPath = std::move(walked.directoryPath);
  walk.name = std::move(walked.name);
  return walk;
}

}  // namespace talmor
