#include "files/paths/checked_open.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "base/failure_policy.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "files/paths/path_walk.h"
#include "host/file_descriptor.h"

namespace talmor {

namespace {

CheckedOpen refused(int error) {
  CheckedOpen result;
  result.error = error;
  return result;
}

}  // namespace

Refusal refusalOfKind(const FileStatus& info) {
  return info.kind == FileKind::Directory ? Refusal::IsADirectory : Refusal::NotARegularFile;
}

bool isTrustedOwner(const DirectoryNames& names, std::uint32_t owner) {
  return owner == 0 || owner == names.trustedUser();
}

OwnFileCheck checkOwnFile(const FileStatus& info, std::uint32_t user) {
  return {info.kind == FileKind::Regular, info.links == 1, info.owner == user || info.owner == 0,
          (info.permissions & 022) == 0};
}

std::string whyNotOwnFile(const FileStatus& info, std::uint32_t user) {
  if (info.kind == FileKind::SymbolicLink) return "it is a symbolic link";
  const OwnFileCheck own = checkOwnFile(info, user);
  if (!own.regular) return std::string(refusalWords(Refusal::NotARegularFile));
  if (!own.oneLink) return "it has " + std::to_string(info.links) + " links";
  if (!own.ownedByRun) {
    return "it belongs to user " + std::to_string(info.owner) +
           ", neither this run's user nor root";
  }
  if (!own.keptPrivate) return "it is writable by group or others";
  return {};
}

namespace {

constexpr unsigned writeAccess = open_flag::writeOnly | open_flag::readWrite;

bool isOneName(const std::string& name) { return name.find('/') == std::string::npos; }

// Whether the directory open as `directory` is the door directory the run holds.
bool isDoorDirectory(DirectoryNames& names, int directory) {
  SystemCalls& system = names.system();
  EntryOwnership door;
  EntryOwnership reached;
  return names.doorFd() >= 0 && system.entryOwnershipAt(names.doorFd(), "", door) == 0 &&
         system.entryOwnershipAt(directory, "", reached) == 0 && door.device == reached.device &&
         door.inode == reached.inode;
}

CheckedOpen openPlaced(DirectoryNames& names, const FilePlace& place, unsigned access,
                       const std::string* walkedTo);

CheckedOpen unsafe(std::string step) {
  CheckedOpen result = refused(EACCES);
  result.unsafeWay = true;
  result.unsafeStep = std::move(step);
  return result;
}

// Opens the file `name`, walked from the directory open as `from`, at `fromPath` (see
// walkToFile). None when this host cannot walk a path so: its links are then followed as
// today.
std::optional<CheckedOpen> openWalked(DirectoryNames& names, int from, const std::string& fromPath,
                                      const std::string& name, unsigned access) {
  SystemCalls& system = names.system();
  WalkContext context{std::nullopt, fromPath};
  if (EntryOwnership door;
      names.doorFd() >= 0 && system.entryOwnershipAt(names.doorFd(), "", door) == 0) {
    context.door = FileIdentity{door.device, door.inode};
  }
  const FileWalk walk = walkToFile(system, from, name, names.trustedUser(), context);
  const FileDescriptor directory(system, walk.directory);  // only read
  if (walk.error == ENOSYS) return std::nullopt;
  if (walk.unsafe) return unsafe(walk.unsafeStep);
  if (walk.error != 0) return refused(walk.error);
  // In the door directory by what the walk reached, whatever the name says.
  if (isDoorDirectory(names, directory.get())) {
    return openPlaced(names, {names.doorFd(), walk.name, true}, access, &walk.directoryPath);
  }
  return openPlaced(names, {directory.get(), walk.name, false}, access, &walk.directoryPath);
}

// `walkedTo`: the place is where a walk led, in that directory, and a link there now is
// refused.
CheckedOpen openPlaced(DirectoryNames& names, const FilePlace& place, unsigned access,
                       const std::string* walkedTo) {
  SystemCalls& system = names.system();
  FileStatus entry;
  if (statPlace(system, place, false, entry) != 0) return refused(errno);
  FileStatus expected = entry;
  const bool link = entry.kind == FileKind::SymbolicLink;
  if (link) {
    // A link that someone else put in the door directory leads where they choose.
    if (place.door && !isTrustedOwner(names, entry.owner)) {
      CheckedOpen result = refused(EACCES);
      result.foreignLink = true;
      return result;
    }
    if (walkedTo != nullptr) {
      return unsafe(unsafeLinkStep(pathIn(*walkedTo, place.name), entry.owner));
    }
    // Every step of the way it leads is judged, not only the link.
    if (place.inDoor()) {
      if (auto opened = openWalked(names, place.directory, names.doorPath(), place.name, access)) {
        return *opened;
      }
    }
    if (statPlace(system, place, true, expected) != 0) return refused(errno);
  }
  if (expected.kind != FileKind::Regular) {
    CheckedOpen result;
    result.notRegular = true;
    result.info = expected;
    return result;
  }
  // Closed unless it proves to be the file examined: then it was only opened.
  FileDescriptor opened(system,
                        openPlace(system, place, access | (link ? 0u : open_flag::noFollow), 0));
  if (!opened.isOpen()) {
    const int error = errno;
    CheckedOpen result = refused(error == ELOOP ? EACCES : error);
    // A run never writes a file without a write permission bit, root's run neither (isReadOnly):
    // one that its mode refused to a run as another user is read-only all the same.
    result.readOnly = error == EACCES && (access & writeAccess) != 0 && isReadOnly(expected);
    return result;
  }
  CheckedOpen result;
  bool same = system.fstat(opened.get(), result.info) == 0;
  if (!same) {
    result.error = errno;
  } else {
    same = result.info.kind == FileKind::Regular && result.info.identity == expected.identity;
    if (same && link) {
      // Still the same link: its target cannot have changed, a link's text being fixed.
      FileStatus again;
      same = statPlace(system, place, false, again) == 0 && again.identity == entry.identity &&
             again.kind == FileKind::SymbolicLink;
    }
    if (!same) result.error = EACCES;
  }
  if (result.error == 0) result.fd = opened.release();
  return result;
}

}  // namespace

CheckedOpen openRegularFile(DirectoryNames& names, const std::string& path, unsigned access) {
  const FilePlace place = names.placeOf(path);
  // A name with a directory in it is walked from the door directory, and a path outside it
  // from the root: no step is taken by its spelling.
  if (place.inDoor() && !isOneName(place.name)) {
    if (auto opened = openWalked(names, place.directory, names.doorPath(), place.name, access)) {
      return *opened;
    }
  } else if (!place.door && names.doorFd() >= 0) {
    if (auto opened = openWalked(names, -1, {}, path, access)) return *opened;
  }
  return openPlaced(names, place, access, nullptr);
}

int createFile(DirectoryNames& names, const std::string& path, unsigned access,
               std::uint32_t permissions) {
  const FilePlace place = names.placeOf(path);
  return openPlace(names.system(), place,
                   access | open_flag::create | open_flag::exclusive | open_flag::noFollow,
                   permissions);
}

int removeFile(DirectoryNames& names, const std::string& path) {
  const FilePlace place = names.placeOf(path);
  return unlinkPlace(names.system(), place);
}

}  // namespace talmor
