#include "files/win32_errors.h"

#include <windows.h>

#include <cerrno>

#include "files/win32_names.h"

namespace talmor {

namespace {

// The conditions that MS-DOS signalled as critical errors or share violations: the run meets
// them as they are, in any operation.
std::int16_t deviceFailureNumber(std::uint32_t error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return failure::PermissionDenied;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return failure::DeviceUnavailable;
    case ERROR_NOT_READY:
      return failure::DiskNotReady;
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return failure::DiskMediaError;
    case ERROR_OUT_OF_PAPER:
      return failure::OutOfPaper;
    case ERROR_WRITE_FAULT:
      return failure::DeviceFault;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_WRONG_DISK:
    case ERROR_IO_DEVICE:
      return failure::DeviceIoError;
    default:
      return 0;
  }
}

}  // namespace

std::int16_t windowsFailureNumber(FileOperation operation, std::uint32_t error) {
  if (const std::int16_t device = deviceFailureNumber(error); device != 0) return device;
  if (operation == FileOperation::Delete) {
    return error == ERROR_ACCESS_DENIED ? failure::PathFileAccessError : failure::FileNotFound;
  }
  switch (error) {
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return failure::BadFileName;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case windows_error::StoppedOnSymlink:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return failure::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return failure::TooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
      return failure::PathFileAccessError;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return failure::OutOfMemory;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case windows_error::DiskQuotaExceeded:
      if (operation == FileOperation::Write) return failure::DiskFull;
      if (operation == FileOperation::Create) return failure::TooManyFiles;
      break;
    case ERROR_FILE_NOT_FOUND:
      if (operation == FileOperation::Create) return failure::PathNotFound;
      break;
    default:
      break;
  }
  switch (operation) {
    case FileOperation::OpenForReading:
    case FileOperation::Delete:
      return failure::FileNotFound;
    case FileOperation::OpenExisting:
    case FileOperation::Create:
      return failure::PathFileAccessError;
    case FileOperation::Read:
    case FileOperation::Write:
      return failure::DeviceIoError;
  }
  return failure::DeviceIoError;
}

RunError windowsFileFailure(FileOperation operation, std::uint32_t error, CodeLocation where) {
  return makeRunError(windowsFailureNumber(operation, error), where);
}

int errnoForWindowsError(std::uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EAGAIN;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case windows_error::DiskQuotaExceeded:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case windows_error::StoppedOnSymlink:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    default:
      return EIO;
  }
}

std::string windowsRefusalText(std::uint32_t error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return "access refused";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "in use";
    case ERROR_WRITE_PROTECT:
      return "the disk is write-protected";
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return "device I/O error";
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = utf16ToUtf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(error);
  return text;
}

}  // namespace talmor
