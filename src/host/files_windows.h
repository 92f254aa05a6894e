// The door directory and its files through the Windows API: the building blocks of the file
// layer's system calls on Windows. Names and paths are UTF-8; every operation gives 0, or the
// Windows code of its failure (GetLastError's, which win32_errors.h turns into failures).
//
// Nothing here follows a reparse point (a symbolic link, a junction, a mount point) inside the
// door directory: a file is opened by its own entry, and an entry that is a reparse point or a
// directory is refused. The door directory itself is held open for the whole run; that handle
// is the base of every name, keeps the directory from being renamed, moved or deleted under
// the run, and is the lock that lets one run at a time work in it (see DoorDirectory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talmor {

// A handle of the Windows API, closed by its owner.
class WindowsHandle {
 public:
  WindowsHandle() = default;
  explicit WindowsHandle(void* value) : value_(value) {}
  ~WindowsHandle() { close(); }
  WindowsHandle(WindowsHandle&& other) noexcept : value_(other.release()) {}
  WindowsHandle& operator=(WindowsHandle&& other) noexcept;
  WindowsHandle(const WindowsHandle&) = delete;
  WindowsHandle& operator=(const WindowsHandle&) = delete;

  bool valid() const { return value_ != nullptr; }
  void* get() const { return value_; }
  void* release();
  // Closes the handle when it is open: 0, or the code of the failure.
  std::uint32_t close();

 private:
  void* value_ = nullptr;
};

// The file attributes the run looks at, as Windows numbers them.
namespace file_attribute {
inline constexpr std::uint32_t ReadOnly = 0x1;
inline constexpr std::uint32_t Hidden = 0x2;
inline constexpr std::uint32_t System = 0x4;
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t Archive = 0x20;
inline constexpr std::uint32_t Device = 0x40;
inline constexpr std::uint32_t ReparsePoint = 0x400;
}  // namespace file_attribute

// What an open file is.
struct WindowsFileFacts {
  // Its identity: no two files on a machine share the pair while both exist.
  std::uint32_t volumeSerial = 0;
  std::uint64_t fileIndex = 0;
  std::uint32_t attributes = 0;
  std::uint32_t links = 0;
  std::int64_t size = 0;
  // When it was created, in seconds since 1970-01-01 00:00 UTC, rounded down.
  std::int64_t creationTime = 0;
};

// The facts of the file open as `file`.
std::uint32_t fileFacts(void* file, WindowsFileFacts& facts);

// How the run holds its door directory. Every holder asks to list the directory and shares
// reading and writing but not deleting; an exclusive holder also asks for the right to delete
// it. Windows lets a handle be opened only when its access agrees with the sharing of every
// handle already open on the same directory, and the other way round, so that:
// - an exclusive holder keeps out every other holder, shared or exclusive, with
//   ERROR_SHARING_VIOLATION, and shared holders keep out exclusive ones;
// - no other program can rename, move or delete the directory while anyone holds it;
// - other programs still open, create and delete the files in it, which concern the files' own
//   handles only; but a directory search of another program (FindFirstFileW asks to share
//   reading and writing only) waits for the end of an exclusive hold, a run's few milliseconds.
// The kernel closes a process's handles when it ends, however it ends: a killed run's hold goes
// with it, and nothing is left on disk. The sharing of a directory on a network share is
// enforced by the server, so runs on two machines keep each other out too.
enum class DoorHold {
  Shared,     // a dry run: it only reads
  Exclusive,  // a run that writes
};

class DoorDirectory {
 public:
  DoorDirectory() = default;

  // Opens the directory `path` (UTF-8; absolute with a drive letter or as \\server\share\...,
  // or relative to the current directory), following whatever reparse points its own path
  // holds, as the operator named it. ERROR_SHARING_VIOLATION when another run holds it in a
  // way `hold` cannot share; ERROR_DIRECTORY when it is not a directory.
  std::uint32_t open(const std::string& path, DoorHold hold);
  void close();

  bool isOpen() const { return handle_.valid(); }
  void* handle() const { return handle_.get(); }
  // The directory's own path, as Windows resolves the open handle: "\\?\C:\..." or
  // "\\?\UNC\server\share\...". Names are joined to it, which leaves them as they are: the
  // "\\?\" form keeps Windows from trimming trailing dots and blanks or reading "CON" or
  // "NUL.SCO" as a device.
  const std::wstring& base() const { return base_; }
  // The same as UTF-8.
  std::string path() const;

 private:
  WindowsHandle handle_;
  std::wstring base_;
};

// How a file in the door directory is opened.
enum class FileAccess {
  Examine,  // its facts only; shares everything with everyone
  Read,     // reading; others may read it too, but no program may hold it open for writing
  Append,   // reading and writing an existing file, which no other program may open meanwhile
  Create,   // a new file, read and written, which no other program may open meanwhile
};

// Opens the entry `name` of `door`: a single name (no "\", "/" or ":"), not a path. A name that
// is not one gives ERROR_INVALID_NAME; an entry that is a reparse point ERROR_STOPPED_ON_SYMLINK,
// one that is a directory ERROR_ACCESS_DENIED; a file another program holds in a way `access`
// cannot share ERROR_SHARING_VIOLATION; Create of an entry that exists ERROR_FILE_EXISTS.
std::uint32_t openInDoor(const DoorDirectory& door, const std::string& name, FileAccess access,
                         WindowsHandle& file);

// Reads up to `count` bytes at `offset` into `buffer`; `done` tells how many (0 at the end).
std::uint32_t readAt(void* file, char* buffer, std::size_t count, std::int64_t offset,
                     std::size_t& done);
// Writes the `count` bytes at `offset`; `done` tells how many the file took.
std::uint32_t writeAt(void* file, const char* bytes, std::size_t count, std::int64_t offset,
                      std::size_t& done);
// Makes the file `length` bytes long.
std::uint32_t setFileLength(void* file, std::int64_t length);
// Puts what was written to the file on stable storage (FlushFileBuffers).
std::uint32_t flushFile(void* file);

// A range of bytes of a file, for locks. Windows locks bytes beyond the end of a file too.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
// Every byte a file can have: the range that keeps others out of the whole file.
inline constexpr ByteRange everyByte{0, ~std::uint64_t{0}};

enum class LockKind {
  Shared,     // keeps others from writing the range and from locking it exclusively
  Exclusive,  // keeps others from reading, writing and locking the range
};

// Locks `range` of the file open as `file` (LockFileEx), without waiting: ERROR_LOCK_VIOLATION
// when another handle holds a lock that stands in the way. Windows' locks are mandatory: while
// a range is locked exclusively, other handles' reads and writes in it fail.
std::uint32_t lockRange(void* file, ByteRange range, LockKind kind);
std::uint32_t unlockRange(void* file, ByteRange range);

// Whether another handle holds a lock on `range` that stands in the way of a lock of `kind`,
// by taking such a lock and letting it go at once: 0 when none does, ERROR_LOCK_VIOLATION when
// one does. `file` must hold no lock of its own on the range.
std::uint32_t probeLocks(void* file, ByteRange range, LockKind kind);

// The ordinary files of the door directory, in the order Windows gives them: read-only and
// archived ones included; never a directory, a hidden or system file, a device, or a reparse
// point. The entries are read through the directory's own handle (GetFileInformationByHandleEx,
// the same search that FindFirstFileExW makes), so that they are those of the very directory
// the run holds, and every entry is looked at: a pattern such as "*.USR" would match the short
// 8.3 names too, so that "DATA.USRX" (short name "DATA~1.USR") would be found; the caller
// matches the long names itself.
std::uint32_t listOrdinaryFiles(const DoorDirectory& door, std::vector<std::string>& names);
// The same through any handle of a directory opened for listing.
std::uint32_t listOrdinaryFiles(void* directory, std::vector<std::string>& names);
// The same with the directories in it too ("." and ".." left out), neither hidden, system
// nor reparse points.
std::uint32_t listOrdinaryEntries(void* directory, bool directoriesToo,
                                  std::vector<std::string>& names);

// Deletes the entry `name` of `door` (DeleteFileW), changing nothing about it first: a
// read-only file is refused with ERROR_ACCESS_DENIED and left as it was. An entry that is a
// symbolic link is deleted itself, never what it points to.
std::uint32_t deleteInDoor(const DoorDirectory& door, const std::string& name);

}  // namespace talmor
