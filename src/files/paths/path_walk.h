// A walk down an absolute path that resolves no step by its spelling: each directory is opened
// from the one before it without following a link, and each symbolic link met is read and its
// target walked the same way. What the walk passes is kept, so that a caller can judge every
// step by who could have changed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/system_calls.h"

namespace talmor {

// One step of a walk: a directory reached (the root, each directory below it, and each one a
// ".." climbs to, again), or a symbolic link met on the way.
struct PathStep {
  std::string path;          // where it is, as the directories reached name it
  EntryOwnership entry;      // the directory, as its open descriptor gives it, or the link
  std::uint32_t holder = 0;  // for a link: the owner of the directory that holds it
  bool isLink() const { return entry.kind == EntryOwnership::Kind::SymbolicLink; }
};

struct PathWalk {
  int error = 0;                // the errno of a step that could not be taken; 0 when done
  std::vector<PathStep> steps;  // in the order met; when done, the last is where it leads
  int end = -1;                 // when done: the directory reached, open; the caller closes it
};

// Walks the absolute `path` from "/", keeping every step: "." is passed over, ".." climbs from the directory
// reached (never above the root) and the step of the directory it leaves is dropped, a link's
// relative target goes on from the directory that holds it and an absolute one from "/". More than
// 40 links fail with ELOOP, a part that is neither a directory nor a link with ENOTDIR.
PathWalk walkPath(SystemCalls& system, const std::string& path);

// How a directory on a run's way stands for a run as `user`, by its owner and modes as `entry`
// gives them: it may be passed when root owns it and it is sticky, or when `user` or root owns
// it and neither its group nor others can write it; else the first term that fails.
enum class DirectoryTrust { Trusted, OtherOwner, WritableByOthers };
DirectoryTrust directoryTrust(const EntryOwnership& entry, std::uint32_t user);

// What a walk knows besides the user it is for: the door directory the run holds, and the path
// of the directory it starts from, by which the reasons name its steps.
struct WalkContext {
  std::optional<FileIdentity> door;
  std::string fromPath;  // empty: steps are named relative to `from`
};

// Where the file `name` lies, walked as walkPath walks a path, from the directory open as
// `from` (from "/" for an absolute name), its last part and every link met followed the same
// way, for a run as `user`: every link met must belong to `user` or to root, and every
// directory passed (`from` itself is not) must be owned by `user` or root and writable by
// nobody else, unless it is root's and sticky. The door directory (`context.door`), reached by
// its identity by whatever way, is the directory the run holds and judges by the door's own
// rule: it is passed as `from` is, and the names in it are the door's own names.
struct FileWalk {
  int error = 0;        // the errno of a step that could not be taken; 0 when done
  bool unsafe = false;  // a step another user could change: the walk stopped there
  // When unsafe: the step at fault, as a reason says it after its colon: "its way leads
  // through the directory /srv/door/TEXT, which group or others can write".
  std::string unsafeStep;
  int directory = -1;  // when done: the directory that holds the file, open; the caller closes it
  std::string directoryPath;  // its path, as steps are named
  std::string name;  // when done: the file's name there: no symbolic link (or no entry yet),
                     // or, as the last part, a link of another user's, not followed
};
FileWalk walkToFile(SystemCalls& system, int from, const std::string& name, std::uint32_t user,
                    const WalkContext& context = {});

// The reason, as unsafeStep says it, for a way through the symbolic link at `path`, owned by
// `owner`.
std::string unsafeLinkStep(const std::string& path, std::uint32_t owner);

}  // namespace talmor
