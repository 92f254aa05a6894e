// Whose rights a run uses: a run as root acts as the owner of its door directory, and refuses a
// door directory that others could have put under it.
#pragma once

#include <cstdint>
#include <string>

#include "host/system_calls.h"

namespace talmor {

struct DoorIdentity {
  enum class Outcome {
    KeptOwn,   // not root, or a root-owned door directory that only root can change: as it was
    Switched,  // root, now for good the door directory's owner
    Refused,   // root, and the run must not go on: `reason` says why
  };
  Outcome outcome = Outcome::KeptOwn;
  std::uint32_t user = 0;  // whose rights the run has from now on
  std::string reason;      // for Refused, a line for standard error, naming the directory
};

// "root", or "user " and the number.
std::string shownUser(std::uint32_t user);

// A run whose effective user is not root keeps its identity and looks at nothing. A root run
// walks `givenPath` (absolute: the path the operator gave with -C, or the current directory's,
// as the shell named it or else as the system gives it; `directory`, the door directory's path
// without links, when empty) step by step from "/" (see walkPath), and is refused when no path
// is known, when the walk fails, or when it does not end in the door directory as the run
// opened it (`opened`, its identity, when it could be opened). It is refused when the door
// directory is owned by root and writable by group or others, or owned by another user and
// writable by others, or when the walk passes a step that somebody else could change, as
// systemd-tmpfiles judges an unsafe path transition: a directory owned by neither root nor the
// door directory's owner, or writable by group or others, unless it is root's and sticky (as
// /tmp is); a symbolic link owned by neither root nor the owner of the directory that holds it.
// A door directory owned by another user then switches the run for good to that user, its
// primary group and every group of its account; an owner without an account gets its uid and
// the directory's group, and no supplementary group, and is refused when that group is below
// GID_MIN of /etc/login.defs (1000 when it is not set there). Any call of the switch that fails
// refuses the run, and so does a process that still holds a capability after it. Nothing in the door directory is opened or read. Reasons name `directory`.
DoorIdentity actAsDoorOwner(SystemCalls& system, const std::string& givenPath,
                            const std::string& directory, const FileIdentity* opened = nullptr);

}  // namespace talmor
