#include "files/file_failures.h"

#include <cerrno>
#include <cstring>

#include "host/system_calls.h"

namespace talmor {

namespace {

// A deletion knows two answers: the file refused it ("Path/File access error", a read-only
// file among them) or it went wrong in some other way ("File not found").
std::int16_t deletionFailureNumber(int error) {
  return error == EACCES || error == EPERM ? failure::PathFileAccessError : failure::FileNotFound;
}

std::int16_t failureNumber(FileOperation operation, int error) {
  if (operation == FileOperation::Delete) return deletionFailureNumber(error);
  switch (error) {
    case ENAMETOOLONG:
    case host_error::InvalidName:
      return failure::BadFileName;
    case ENOTDIR:
    case ELOOP:
      return failure::PathNotFound;
    case EMFILE:
    case ENFILE:
      return failure::TooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
      return failure::PathFileAccessError;
    case EROFS:  // the disk is write-protected
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:  // a lock held by another program
      return failure::PermissionDenied;
    case EIO:
      return failure::DeviceIoError;
    case host_error::NoSuchDrive:
      return failure::DeviceUnavailable;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case host_error::NotReady:
      return failure::DiskNotReady;
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
#endif
    case host_error::UnreadableMedium:
      return failure::DiskMediaError;
    case host_error::WriteFault:
      return failure::DeviceFault;
    case host_error::OutOfPaper:
      return failure::OutOfPaper;
    case ENOMEM:
      return failure::OutOfMemory;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      if (operation == FileOperation::Write) return failure::DiskFull;
      if (operation == FileOperation::Create) return failure::TooManyFiles;
      break;
    case ENOENT:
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

}  // namespace

Refusal refusalOf(int error) {
  switch (error) {
    case ENOENT:
      return Refusal::NoSuchFile;
    case ENOTDIR:
      return Refusal::NotADirectory;
    case EACCES:
    case EPERM:
      return Refusal::AccessRefused;
    case EISDIR:
      return Refusal::IsADirectory;
    case EAGAIN:
      return Refusal::LockedByAnotherProgram;
    case EBUSY:
    case ETXTBSY:
      return Refusal::InUse;
    case EROFS:
      return Refusal::WriteProtected;
    case ENOSPC:
      return Refusal::DiskFull;
#ifdef EDQUOT
    case EDQUOT:
      return Refusal::QuotaUsedUp;
#endif
    case EFBIG:
      return Refusal::FileTooLarge;
    case EIO:
      return Refusal::DeviceIoError;
    case EMFILE:
    case ENFILE:
      return Refusal::TooManyFiles;
    case ENAMETOOLONG:
      return Refusal::NameTooLong;
    case ELOOP:
      return Refusal::TooManyLinks;
    case ENOMEM:
      return Refusal::OutOfMemory;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
#endif
    case host_error::NoSuchDrive:
    case host_error::NotReady:
    case host_error::UnreadableMedium:
    case host_error::WriteFault:
    case host_error::OutOfPaper:
    case host_error::InvalidName:
      return Refusal::Unknown;  // said by the failure's number
    default:
      return Refusal::SystemError;
  }
}

RunError fileFailure(FileOperation operation, int error, CodeLocation where) {
  RunError failure = makeRunError(failureNumber(operation, error), where);
  failure.refusal = operation == FileOperation::Create && error == ENOENT ? Refusal::PathMissing
                                                                          : refusalOf(error);
  if (failure.refusal == Refusal::SystemError) failure.systemError = error;
  return failure;
}

void raiseFileFailure(FileOperation operation, int error, CodeLocation where) {
  throw fileFailure(operation, error, where);
}

std::string refusalText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "access refused";
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return "in use";
    case EROFS:
      return "the disk is write-protected";
    case EIO:
      return "device I/O error";
    case host_error::NoSuchDrive:
      return "the drive does not exist";
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case host_error::NotReady:
      return "the drive is not ready";
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE:
#endif
    case host_error::UnreadableMedium:
      return "the drive cannot read its medium";
    case host_error::WriteFault:
      return "write fault";
    case host_error::OutOfPaper:
      return "out of paper";
    case host_error::InvalidName:
      return "not a valid file name";
    default:
      return std::strerror(error);
  }
}

}  // namespace talmor
