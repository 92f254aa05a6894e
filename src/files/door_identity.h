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

// A run whose effective user is not root keeps its identity and looks at nothing; so does one
// whose `directory` is unknown (empty), since no name in it can then be reached. A root run
// looks at `directory`, the door directory (absolute, without links):
// - owned by another user: switches for good to that user, its primary group and every group
//   of its account; an owner without an account gets its uid and the directory's group, and no
//   supplementary group, and is refused when that group is below GID_MIN of /etc/login.defs
//   (1000 when it is not set there). Any call of the switch that fails refuses the run, and so
//   does a process that still holds a capability after it.
// - owned by root: refused when it is writable by group or others, or when `givenPath` (the
//   path the operator gave, absolute) reaches it through an unsafe step, as systemd-tmpfiles
//   judges one: an entry owned by another user than the non-root owner of the directory it is
//   in, a directory owned by root but writable by group or others without the sticky bit, or a
//   symbolic link not owned by root. A root-owned sticky directory such as /tmp is a safe step.
// With `opened`, the identity of the door directory as the run opened it, a `directory` that
// is another by now is refused. Nothing in the door directory is opened or read.
DoorIdentity actAsDoorOwner(SystemCalls& system, const std::string& givenPath,
                            const std::string& directory, const FileIdentity* opened = nullptr);

}  // namespace talmor
