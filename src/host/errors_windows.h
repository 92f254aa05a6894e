// The reasons Windows gives for a refusal (GetLastError's codes) in the terms of the file layer,
// which makes the program's failures of them (files/paths/file_failures.h). The codes of the
// Windows API are those of MS-DOS where MS-DOS had one (2 file not found, 3 path not found, 4
// too many open files, 5 access denied, 32 sharing violation, 33 lock violation, 21 drive not
// ready, ...), so they become the failures that the DOS program reported for them.
#pragma once

#include <cstdint>

namespace talmor {

// Codes of the Windows API that the headers of older SDKs lack.
namespace windows_error {
inline constexpr std::uint32_t StoppedOnSymlink = 681;    // ERROR_STOPPED_ON_SYMLINK
inline constexpr std::uint32_t DiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
}  // namespace windows_error

// The errno nearest to the Windows code `error`: EACCES for an access refused, EBUSY for a
// sharing violation, EAGAIN for a lock violation, ELOOP for a reparse point that is not
// followed, a host_error code for a drive that does not exist or is not ready, a medium it
// cannot read, a write fault or a printer out of paper, EIO for a code without a nearer one.
int errnoForWindowsError(std::uint32_t error);

}  // namespace talmor
