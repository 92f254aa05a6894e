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

// The program's words for the system's `error`, one for each use they are put to; each is empty
// where the program has no words of its own for it.
struct ReasonWords {
  // refusalText's: "access refused", "in use"...
  std::string_view reason{};
  // For a file that another program holds a lock on (EAGAIN): "locked by another program".
  std::string_view lockHolder{};
};
ReasonWords reasonWords(int error);

// The system's reason for refusing an operation, in a few words for the operator: "access
// refused", "in use", "the disk is write-protected", "device I/O error", or the system's own
// description of any other errno.
std::string refusalText(int error);

// Whether `error` from a lock says that the file system has no locks to share with another
// program (ENOLCK, EINVAL, EOPNOTSUPP, ENOSYS): a run carries on there without them.
bool fileSystemCannotLock(int error);

}  // namespace talmor
