// The building blocks of the file layer's system calls on Windows (system_calls_windows.cpp):
// what an open handle is, reads and writes at a position, byte-range locks, and the entries of
// a directory read through its handle. They take handles that the system calls opened, with
// the access and sharing those chose; every operation gives 0, or the Windows code of its
// failure (GetLastError's, which errors_windows.h turns into an errno). Every call of the
// Windows API they make goes through the table of calls_windows.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // The last write of its bytes, in nanoseconds since 1970-01-01 00:00 UTC.
  std::int64_t lastWriteTime = 0;
};

// The facts of the file open as `file`.
std::uint32_t fileFacts(void* file, WindowsFileFacts& facts);

// The text that `call` writes into a buffer of the size it is given, grown until the text fits.
// `call` behaves as GetFullPathNameW, GetCurrentDirectoryW and GetFinalPathNameByHandleW do: it
// gives the length of the text when the buffer held it, the size it needs (its terminating NUL
// counted) when it did not, and 0 when it fails, with the reason in GetLastError; `text` is
// left as it was then.
std::uint32_t grownText(
    const std::function<std::uint32_t(wchar_t* buffer, std::uint32_t size)>& call,
    std::wstring& text);

// The path of the file or directory open as `handle`, as Windows resolves it: "\\?\C:\..." or
// "\\?\UNC\server\share\...". Names joined to a directory's keep their trailing dots and blanks
// and are never read as a device ("CON", "NUL.SCO").
std::uint32_t finalPath(void* handle, std::wstring& path);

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

// The names of the files and directories in the directory open as `directory` (for listing),
// in the order Windows gives them: read-only and archived ones included; never ".", "..", a
// hidden or system entry, a device, or a reparse point. The entries are read through the
// handle itself (GetFileInformationByHandleEx, the same search that FindFirstFileExW makes),
// so that they are those of the very directory the run holds, and every entry is looked at: a
// pattern such as "*.USR" would match the short 8.3 names too, so that "DATA.USRX" (short
// name "DATA~1.USR") would be found; the caller matches the long names itself. On a failure
// `names` is left empty.
std::uint32_t listOrdinaryEntries(void* directory, std::vector<std::string>& names);

}  // namespace talmor
