// The one place where the system's reasons for a refusal become the program's failures.
#pragma once

#include <string>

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

// The system's reason for refusing an operation, in a few words for the operator: "access
// refused", "in use", "the disk is write-protected", "device I/O error", or the system's own
// description of any other errno.
std::string refusalText(int error);

}  // namespace talmor
