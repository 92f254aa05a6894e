#include "files/door_identity.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "base/visible_bytes.h"
#include "files/file_failures.h"
#include "files/path_completion.h"

namespace talmor {

namespace {

constexpr std::uint32_t rootUser = 0;
constexpr int linkLimit = 40;  // as the kernel's own limit on links followed in one path

bool writableByOthers(const EntryOwnership& entry) { return (entry.permissions & 022) != 0; }
bool sticky(const EntryOwnership& entry) { return (entry.permissions & 01000) != 0; }

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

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

struct PathCheck {
  std::string unsafe;  // why a step is unsafe; empty when every step is safe
  int error = 0;       // a look-up that failed
  EntryOwnership end;  // where the path leads
};

PathCheck failedCheck(int error) {
  PathCheck check;
  check.error = error;
  return check;
}

// Walks `path` from the root as the kernel resolves it, links included, and judges each step
// down by the directory it leaves (`from`) and the entry it reaches: whoever may change a step
// could put another directory at the end of the path.
PathCheck checkPath(SystemCalls& system, const std::string& path) {
  PathCheck check;
  EntryOwnership root;
  if (system.entryOwnership("/", root) != 0) return failedCheck(errno);
  std::deque<std::string> todo = partsOf(path);
  std::string current = "/";
  EntryOwnership from = root;
  int links = 0;
  while (!todo.empty()) {
    const std::string part = todo.front();
    todo.pop_front();
    if (part == ".") continue;
    const bool up = part == "..";
    const std::string next = up ? parentOf(current) : pathIn(current, part);
    EntryOwnership entry;
    if (system.entryOwnership(next, entry) != 0) return failedCheck(errno);
    if (up) {
      // `current` holds no link, so its parent is the directory every step so far has come
      // through: no owner of an entry below it can change it.
      current = next;
      from = entry;
      continue;
    }
    if (from.user != rootUser && entry.user != from.user) {
      check.unsafe = "it is reached through " + visibleBytes(current) + ", owned by " +
                     shownUser(from.user) + ", to " + visibleBytes(next) + ", owned by " +
                     shownUser(entry.user);
      return check;
    }
    if (from.user == rootUser && writableByOthers(from) && !sticky(from)) {
      check.unsafe = "it is reached through " + visibleBytes(current) +
                     ", which is writable by group or others and not sticky";
      return check;
    }
    if (entry.kind == EntryOwnership::Kind::SymbolicLink) {
      if (entry.user != rootUser) {
        check.unsafe = "it is reached through the symbolic link " + visibleBytes(next) +
                       ", owned by " + shownUser(entry.user);
        return check;
      }
      std::string target;
      if (++links > linkLimit) return failedCheck(ELOOP);
      if (system.readLink(next, target) != 0) return failedCheck(errno);
      const std::deque<std::string> parts = partsOf(target);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (!target.empty() && target.front() == '/') {
        current = "/";
        from = root;
      }
      continue;  // a relative target goes on from the directory that holds the link
    }
    current = next;
    from = entry;
  }
  check.end = from;
  return check;
}

// The lowest group of the accounts of people, GID_MIN of the shadow suite's /etc/login.defs
// ("GID_MIN 1000" on a line of its own), or 1000 as that suite has it when it is not set.
std::uint32_t lowestPersonalGroup(SystemCalls& system) {
  constexpr std::uint32_t unset = 1000;
  const int fd = system.open("/etc/login.defs", open_flag::readOnly, 0);
  if (fd < 0) return unset;
  std::string text;
  char buffer[4096];
  std::int64_t got;
  while (text.size() < (1u << 20) && (got = system.read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  system.close(fd);  // only read
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (!line.starts_with("GID_MIN") || line.size() == 7 || !blank(line[7])) continue;
    line.remove_prefix(7);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' &&
           value < (1u << 31)) {
      value = value * 10 + static_cast<std::uint64_t>(line[digits] - '0');
      ++digits;
    }
    if (digits > 0) return static_cast<std::uint32_t>(value);
  }
  return unset;
}

DoorIdentity refused(const std::string& directory, const std::string& why) {
  return {DoorIdentity::Outcome::Refused, rootUser,
          "refused to run as root in " + directory + ": " + why +
              "; run talmor as the door's user instead"};
}

}  // namespace

std::string shownUser(std::uint32_t user) {
  return user == rootUser ? "root" : "user " + std::to_string(user);
}

DoorIdentity actAsDoorOwner(SystemCalls& system, const std::string& givenPath,
                            const std::string& directory, const FileIdentity* opened) {
  const std::uint32_t user = system.effectiveUser();
  // Without a known directory no name in it can be reached: every one fails to complete.
  if (user != rootUser || directory.empty()) return {DoorIdentity::Outcome::KeptOwn, user, {}};
  const std::string shown = visibleBytes(directory);
  EntryOwnership door;
  if (system.entryOwnership(directory, door) != 0) {
    const int error = errno;
    return refused(shown, "cannot tell who owns it (" + refusalText(error) + ")");
  }
  if (opened != nullptr && (opened->device != door.device || opened->inode != door.inode)) {
    return refused(shown, "its path led elsewhere while it was checked");
  }

  if (door.user != rootUser) {
    UserAccount account;
    std::vector<std::uint32_t> groups;
    std::uint32_t group = door.group;
    const int found = system.userAccount(door.user, account);
    if (found < 0) {
      const int error = errno;
      return refused(shown, "cannot look up its owner, " + shownUser(door.user) + " (" +
                                refusalText(error) + ")");
    }
    if (found == 0) {
      groups = account.groups;
      group = account.group;
    } else if (const std::uint32_t lowest = lowestPersonalGroup(system); group < lowest) {
      // The directory's group alone would give a run of nobody's account a system group.
      return refused(shown, "its owner, " + shownUser(door.user) +
                                ", has no account, and its group " + std::to_string(group) +
                                " is below GID_MIN (" + std::to_string(lowest) + ")");
    }
    if (system.setSupplementaryGroups(groups) != 0 || system.setGroup(group) != 0 ||
        system.setUser(door.user) != 0) {
      const int error = errno;
      return refused(shown, "cannot act as its owner, " + shownUser(door.user) + " (" +
                                refusalText(error) + ")");
    }
    if (system.effectiveUser() != door.user) {
      return refused(shown, "cannot act as its owner, " + shownUser(door.user));
    }
    // A process started with the securebit no_setuid_fixup keeps root's capabilities.
    if (const int held = system.capabilitiesHeld(); held != 0) {
      const int error = errno;
      return refused(
          shown, held > 0 ? "the run still holds capabilities as its owner, " + shownUser(door.user)
                          : "cannot tell whether the run still holds capabilities (" +
                                refusalText(error) + ")");
    }
    return {DoorIdentity::Outcome::Switched, door.user, {}};
  }

  if (writableByOthers(door)) {
    return refused(shown, "it is owned by root and writable by group or others");
  }
  const PathCheck path = checkPath(system, givenPath.empty() ? directory : givenPath);
  if (path.error != 0) {
    return refused(shown, "cannot check its path (" + refusalText(path.error) + ")");
  }
  if (!path.unsafe.empty()) return refused(shown, path.unsafe);
  if (path.end.device != door.device || path.end.inode != door.inode) {
    return refused(shown, "its path led elsewhere while it was checked");
  }
  return {DoorIdentity::Outcome::KeptOwn, rootUser, {}};
}

}  // namespace talmor
