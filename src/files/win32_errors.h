// The reasons Windows gives for a refusal (GetLastError's codes), as the program's failures.
// The codes of the Windows API are those of MS-DOS where MS-DOS had one (2 file not found,
// 3 path not found, 4 too many open files, 5 access denied, 32 sharing violation, 33 lock
// violation, ...), so they become the failures that the DOS program reported for them.
#pragma once

#include <cstdint>
#include <string>

#include "base/run_error.h"
#include "files/file_failures.h"

namespace talmor {

// Codes of the Windows API that the headers of older SDKs lack.
namespace windows_error {
inline constexpr std::uint32_t StoppedOnSymlink = 681;    // ERROR_STOPPED_ON_SYMLINK
inline constexpr std::uint32_t DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
}  // namespace windows_error

// The failure number of the operation refused with the Windows code `error`. A device
// condition (a sharing or lock violation, a write-protected disk, a drive that is not ready or
// does not exist, a medium the drive cannot read, a write fault) gives its number whatever the
// operation; every other code is read as the POSIX host reads the nearest errno.
std::int16_t windowsFailureNumber(FileOperation operation, std::uint32_t error);

RunError windowsFileFailure(FileOperation operation, std::uint32_t error,
                            CodeLocation where = CodeLocation::current());

// The errno nearest to the Windows code `error`, for callers that speak errno: EACCES for an
// access refused, EBUSY for a sharing violation, EAGAIN for a lock violation, ELOOP for a
// reparse point that is not followed, EIO for a code without a nearer one.
int errnoForWindowsError(std::uint32_t error);

// The reason in a few words for the operator, as on the POSIX host: "access refused", "in
// use", "the disk is write-protected", "device I/O error", or Windows' own description (in
// UTF-8, without its line end) of any other code.
std::string windowsRefusalText(std::uint32_t error);

}  // namespace talmor
