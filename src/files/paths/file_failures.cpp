#include "files/paths/file_failures.h"

#include <array>
#include <cerrno>

#include "base/failure_policy.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// No errno or host code is 0: it fills a row's place for a second one, or for an errno this host
// lacks.
constexpr int absent = 0;
#ifdef ENOMEDIUM
constexpr int noMedium = ENOMEDIUM;
#else
constexpr int noMedium = absent;
#endif
#ifdef EMEDIUMTYPE
constexpr int wrongMedium = EMEDIUMTYPE;
#else
constexpr int wrongMedium = absent;
#endif
#ifdef EDQUOT
constexpr int quotaUsedUp = EDQUOT;
#else
constexpr int quotaUsedUp = absent;
#endif

// A failure that one operation has for a condition in place of the row's.
struct Exception {
  FileOperation operation = FileOperation::Read;
  std::int16_t number = 0;             // 0: no exception
  Refusal refusal = Refusal::Unknown;  // Unknown: the row's
};

// One condition the system can give for a refusal, and all the program makes of it.
struct Reason {
  std::array<int, 2> errors{};  // the errnos or host codes that give it
  // The failure of every operation but a deletion; 0 for the operation's own (see
  // operationFailure).
  std::int16_t number = 0;
  std::array<Exception, 2> exceptions{};
  // A deletion knows two answers: the file refused it ("Path/File access error", a read-only
  // file among them) or it went wrong in some other way ("File not found").
  bool refusedByFile = false;
  // Its words are the refusal's (failure_policy.h), or for Unknown those of the number.
  Refusal refusal = Refusal::SystemError;
  bool noLocks = false;  // the file system has no locks to share with another program
};

// A disk that has no room for a write, and a directory that has none for a new file.
constexpr std::array<Exception, 2> noRoom{{
    {FileOperation::Write, failure::DiskFull},
    {FileOperation::Create, failure::TooManyFiles},
}};

// The one table of the conditions. A condition it lacks is any other errno: the operation's
// own failure, and a SystemError, said with its number.
constexpr Reason reasons[] = {
    {.errors = {ENOENT},
     .exceptions = {{{FileOperation::Create, failure::PathNotFound, Refusal::PathMissing}}},
     .refusal = Refusal::NoSuchFile},
    {.errors = {ENOTDIR}, .number = failure::PathNotFound, .refusal = Refusal::NotADirectory},
    {.errors = {ELOOP}, .number = failure::PathNotFound, .refusal = Refusal::TooManyLinks},
    {.errors = {EACCES, EPERM},
     .number = failure::PathFileAccessError,
     .refusedByFile = true,
     .refusal = Refusal::AccessRefused},
    {.errors = {EISDIR}, .number = failure::PathFileAccessError, .refusal = Refusal::IsADirectory},
    {.errors = {EBADF}, .number = failure::PathFileAccessError},
    {.errors = {EBUSY, ETXTBSY}, .number = failure::PermissionDenied, .refusal = Refusal::InUse},
    // A lock held by another program.
    {.errors = {EAGAIN},
     .number = failure::PermissionDenied,
     .refusal = Refusal::LockedByAnotherProgram},
    {.errors = {EROFS}, .number = failure::PermissionDenied, .refusal = Refusal::WriteProtected},
    {.errors = {ENOSPC}, .exceptions = noRoom, .refusal = Refusal::DiskFull},
    {.errors = {quotaUsedUp}, .exceptions = noRoom, .refusal = Refusal::QuotaUsedUp},
    {.errors = {EFBIG}, .exceptions = noRoom, .refusal = Refusal::FileTooLarge},
    {.errors = {EIO}, .number = failure::DeviceIoError, .refusal = Refusal::DeviceIoError},
    {.errors = {EMFILE, ENFILE}, .number = failure::TooManyFiles, .refusal = Refusal::TooManyFiles},
    {.errors = {ENAMETOOLONG}, .number = failure::BadFileName, .refusal = Refusal::NameTooLong},
    {.errors = {ENOMEM}, .number = failure::OutOfMemory, .refusal = Refusal::OutOfMemory},
    // A name made new (O_EXCL) that is there already: the operation's own failure.
    {.errors = {EEXIST}, .refusal = Refusal::AlreadyExists},
    // Device conditions and a name the file system refuses: said by the failure's number.
    {.errors = {host_error::InvalidName},
     .number = failure::BadFileName,
     .refusal = Refusal::Unknown},
    {.errors = {host_error::NoSuchDrive},
     .number = failure::DeviceUnavailable,
     .refusal = Refusal::Unknown},
    {.errors = {noMedium, host_error::NotReady},
     .number = failure::DiskNotReady,
     .refusal = Refusal::Unknown},
    {.errors = {wrongMedium, host_error::UnreadableMedium},
     .number = failure::DiskMediaError,
     .refusal = Refusal::Unknown},
    {.errors = {host_error::WriteFault},
     .number = failure::DeviceFault,
     .refusal = Refusal::Unknown},
    {.errors = {host_error::OutOfPaper},
     .number = failure::OutOfPaper,
     .refusal = Refusal::Unknown},
    // A file system that cannot lock.
    {.errors = {ENOLCK}, .noLocks = true},
    {.errors = {EINVAL}, .noLocks = true},
    {.errors = {EOPNOTSUPP}, .noLocks = true},
    {.errors = {ENOSYS}, .noLocks = true},
};

constexpr Reason otherError{};

const Reason& reasonOf(int error) {
  for (const Reason& reason : reasons) {
    if (error != absent && (reason.errors[0] == error || reason.errors[1] == error)) return reason;
  }
  return otherError;
}

// The failure of `operation` for a condition that gives it none of its own.
std::int16_t operationFailure(FileOperation operation) {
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

const Exception* exceptionOf(const Reason& reason, FileOperation operation) {
  for (const Exception& exception : reason.exceptions) {
    if (exception.number != 0 && exception.operation == operation) return &exception;
  }
  return nullptr;
}

std::int16_t failureNumber(FileOperation operation, const Reason& reason) {
  if (operation == FileOperation::Delete) {
    return reason.refusedByFile ? failure::PathFileAccessError : failure::FileNotFound;
  }
  if (const Exception* exception = exceptionOf(reason, operation)) return exception->number;
  return reason.number != 0 ? reason.number : operationFailure(operation);
}

}  // namespace

Refusal refusalOf(int error) { return reasonOf(error).refusal; }

bool fileSystemCannotLock(int error) { return reasonOf(error).noLocks; }

RunError fileFailure(FileOperation operation, int error, CodeLocation where) {
  const Reason& reason = reasonOf(error);
  RunError failure = makeRunError(failureNumber(operation, reason), where);
  const Exception* exception = exceptionOf(reason, operation);
  failure.refusal = exception != nullptr && exception->refusal != Refusal::Unknown
                        ? exception->refusal
                        : reason.refusal;
  if (failure.refusal == Refusal::SystemError) failure.systemError = error;
  return failure;
}

void raiseFileFailure(FileOperation operation, int error, CodeLocation where) {
  throw fileFailure(operation, error, where);
}

std::string refusalText(int error) {
  return refusalReason(fileFailure(FileOperation::OpenForReading, error));
}

}  // namespace talmor
