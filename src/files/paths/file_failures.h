// The one place where the system's reasons for a refusal become the program's failures.
#pragma once

#include <string>
#include <string_view>

#include "base/run_error.h"

namespace talmor {

enum class FileOperation {
  OpenForReading,  // an existing file, to be read
  OpenExisting,    // an existing file, to be appended to
  Create,          // a new file, to be appended to
  Read,
  Write,   // writing, syncing and closing a file that was written
  Delete,  // unlinking a match of a removal pattern: access refused or "File not found"
};

// `error` is an errno, or a device condition that errno has no name for (host_error in
// host/system_calls.h), as every host's system calls give them.

// The program's own reason for the system's `error`, for the reason line of a report.
Refusal refusalOf(int error);

// The failure of `operation` refused with `error`, its reason (refusalOf) with it.
RunError fileFailure(FileOperation operation, int error,
                     CodeLocation where = CodeLocation::current());

[[noreturn]] void raiseFileFailure(FileOperation operation, int error,
                                   CodeLocation where = CodeLocation::current());

// The program's words for the system's `error`, as a reason line says them after a colon or
// in brackets: its refusal's (refusalOf) or its failure's, from the one table of
// failure_policy.h ("access refused", "it is in use", "the disk is full"), and for an errno
// the program has no words for "the system refused it (error N)". Never the system's own
// text: the same on every host, whatever its locale.
std::string refusalText(int error);

// Whether `error` from a lock says that the file system has no locks to share with another
// program (ENOLCK, EINVAL, EOPNOTSUPP, ENOSYS): a run carries on there without them.
bool fileSystemCannotLock(int error);

}  // namespace talmor
