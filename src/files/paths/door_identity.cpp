#include "files/paths/door_identity.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "base/visible_bytes.h"
#include "base/words.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_walk.h"
#include "host/file_descriptor.h"

namespace talmor {

namespace {

constexpr std::uint32_t rootUser = 0;

bool writableByOthers(const EntryOwnership& entry) { return (entry.permissions & 022) != 0; }

// Why the walk to the door directory, owned by `doorOwner`, passes a step that somebody else
// could change, as systemd-tmpfiles judges an unsafe path transition; empty when none does.
// Every directory passed is owned by root or by the door directory's owner and writable by
// nobody else, unless it is root's and sticky; every link belongs to root or to the owner of
// the directory that holds it.
std::string unsafeStep(const PathWalk& walk, std::uint32_t doorOwner) {
  for (std::size_t i = 0; i + 1 < walk.steps.size(); ++i) {
    const PathStep& step = walk.steps[i];
    const std::string shown = visibleBytes(step.path);
    if (step.isLink()) {
      if (step.entry.user != rootUser && step.entry.user != step.holder) {
        return "it is reached through the symbolic link " + shown + ", owned by " +
               shownUser(step.entry.user);
      }
      continue;
    }
    switch (directoryTrust(step.entry, doorOwner)) {
      case DirectoryTrust::Trusted:
        break;
      case DirectoryTrust::OtherOwner: {
        const PathStep& next = walk.steps[i + 1];
        return "it is reached through " + shown + ", owned by " + shownUser(step.entry.user) +
               ", to " + visibleBytes(next.path) + ", owned by " + shownUser(next.entry.user);
      }
      case DirectoryTrust::WritableByOthers:
        return "it is reached through " + shown + ", which is writable by group or others" +
               (step.entry.user == rootUser ? " and not sticky" : "");
    }
  }
  return {};
}

// The lowest group of the accounts of people, GID_MIN of the shadow suite's /etc/login.defs
// ("GID_MIN 1000" on a line of its own), or 1000 as that suite has it when it is not set.
std::uint32_t lowestPersonalGroup(SystemCalls& system) {
  constexpr std::uint32_t unset = 1000;
  std::string text;
  // What could not be read is not there: a file that cannot be opened leaves it unset.
  readWholeFile(system, "/etc/login.defs", text, 1u << 20);
  for (std::string_view line : linesOf(text)) {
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
  if (user != rootUser) return {DoorIdentity::Outcome::KeptOwn, user, {}};
  const std::string path = givenPath.empty() ? directory : givenPath;
  if (path.empty()) return refused("the current directory", "its path cannot be learnt");
  const std::string shown = visibleBytes(directory.empty() ? path : directory);
  PathWalk walk = walkPath(system, path);
  const FileDescriptor reached(system, walk.end);  // only read
  if (walk.error != 0) {
    return refused(shown, "cannot check its path (" + refusalText(walk.error) + ")");
  }
  const EntryOwnership& door = walk.steps.back().entry;
  // The directory judged is the one the run holds, whatever its path leads to by now.
  if (opened != nullptr && (opened->device != door.device || opened->inode != door.inode)) {
    return refused(shown, "its path led elsewhere while it was checked");
  }

  if (door.user == rootUser && writableByOthers(door)) {
    return refused(shown, "it is owned by root and writable by group or others");
  }
  if (door.user != rootUser && (door.permissions & 02) != 0) {
    return refused(shown, "it is owned by " + shownUser(door.user) + " and writable by others");
  }
  if (const std::string why = unsafeStep(walk, door.user); !why.empty()) {
    return refused(shown, why);
  }
  if (door.user == rootUser) return {DoorIdentity::Outcome::KeptOwn, rootUser, {}};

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

}  // namespace talmor
