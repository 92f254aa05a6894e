// Failures of the run: a number with its fixed message, raised by the operation that fails and
// settled only by the failure policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmor {

// The failure numbers that a run can meet.
namespace failure {
inline constexpr std::int16_t IllegalFunctionCall = 5;
inline constexpr std::int16_t OutOfMemory = 7;
inline constexpr std::int16_t OutOfStringSpace = 14;
inline constexpr std::int16_t DeviceTimeout = 24;
inline constexpr std::int16_t DeviceFault = 25;
inline constexpr std::int16_t OutOfPaper = 27;
inline constexpr std::int16_t BadFileNameOrNumber = 52;
inline constexpr std::int16_t FileNotFound = 53;
inline constexpr std::int16_t DeviceIoError = 57;
inline constexpr std::int16_t DiskFull = 61;
inline constexpr std::int16_t InputPastEndOfFile = 62;
inline constexpr std::int16_t BadFileName = 64;
inline constexpr std::int16_t TooManyFiles = 67;
inline constexpr std::int16_t DeviceUnavailable = 68;
inline constexpr std::int16_t PermissionDenied = 70;
inline constexpr std::int16_t DiskNotReady = 71;
inline constexpr std::int16_t DiskMediaError = 72;
inline constexpr std::int16_t PathFileAccessError = 75;
inline constexpr std::int16_t PathNotFound = 76;
}  // namespace failure

// Where in the program a failure was raised: the source file's name and the line. The raising
// operations take `CodeLocation::current()` as a default argument, so it names their caller.
// Shaped like std::source_location, which would serve, but the libstdc++ of g++ 12 offers it
// only to compilers with __builtin_source_location, and clang 14 has none.
class CodeLocation {
 public:
  static constexpr CodeLocation current(const char* file = __builtin_FILE(),
                                        unsigned line = __builtin_LINE()) {
    return CodeLocation(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr CodeLocation(const char* file, unsigned line) : file_(file), line_(line) {}

  const char* file_;
  unsigned line_;
};

// Why an operation on a file or a directory was refused, in the program's own terms: the
// system's reason (the file layer turns each errno into one of these) or the program's own.
enum class Refusal : std::uint8_t {
  Unknown,  // said by the failure's number alone
  NoSuchFile,
  NoSuchDirectory,
  PathMissing,  // a directory on the path does not exist
  NotADirectory,
  AccessRefused,
  ReadOnly,
  IsADirectory,
  NotARegularFile,
  ForeignLink,  // a symbolic link in the door directory that another user made
  UnsafeWay,    // the way to it passes a link or directory that another user could change
  LockedByAnotherProgram,
  InUse,
  WriteProtected,
  DiskFull,
  QuotaUsedUp,
  FileTooLarge,
  DeviceIoError,
  TooManyFiles,
  NameTooLong,
  TooManyLinks,
  OutOfMemory,
  AlreadyExists,     // a file of the name that was to be made new
  NoCommaAfterName,  // a score file's first line
  SystemError,       // any other errno: RunError::systemError
};

// What the run was doing with the file or directory that a failure concerns.
enum class FileAction : std::uint8_t { Read, Append, Create, Write, Enter };

// The file or directory that a failure concerns: its name as the run spelt it, and the
// directory that a relative name was taken from (empty for an absolute name).
struct FailureSubject {
  FileAction action = FileAction::Read;
  std::string name;
  std::string directory;
};

struct RunError {
  std::int16_t number = 0;
  std::string message;
  // The code location that the failure report shows: the segment names the source file that
  // raised the failure, the offset its line. Stable for a given build of the sources.
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  // For standard error: why it was refused, the system's errno for a SystemError, and what it
  // concerns, set by the file layer where it raises the failure.
  Refusal refusal = Refusal::Unknown;
  int systemError = 0;
  // Said in place of the refusal's words when set, its names made visible already: the
  // refusal in particular, such as the step of a way that another user could change.
  std::string detail;
  std::optional<FailureSubject> subject;
};

// The fixed message of a failure number; "Unprintable error" for a number the table lacks.
std::string failureMessage(std::int16_t number);

RunError makeRunError(std::int16_t number, CodeLocation where = CodeLocation::current());

[[noreturn]] void raiseRunError(std::int16_t number, CodeLocation where = CodeLocation::current());

// Raises the failure `number` with the program's own reason for it.
[[noreturn]] void raiseRefusal(std::int16_t number, Refusal refusal,
                               CodeLocation where = CodeLocation::current());
// The same, said as `detail` (see RunError::detail).
[[noreturn]] void raiseRefusal(std::int16_t number, Refusal refusal, std::string detail,
                               CodeLocation where = CodeLocation::current());

// Whether `name` says where it is without a directory to be taken from: it begins with "/" or
// "\", or with a drive letter and a colon.
bool namesItsOwnPlace(std::string_view name);

// Names the file or directory the failure concerns, unless a deeper call named one already.
void setFailureSubject(RunError& error, FileAction action, std::string_view name,
                       std::string_view directory);

}  // namespace talmor
