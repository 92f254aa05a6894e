// The file layer's system calls on Windows, through the wide-character API. Descriptors are
// small numbers, as on POSIX: a table here maps each to its handle. Paths are the run's own
// form, "/C:/DOORS/GAME" (a drive's path) or "/DOORS/GAME" (on the current drive), in UTF-8.
//
// What stands in for the POSIX calls:
// - a name in a directory is opened as the entry itself: a reparse point (a symbolic link, a
//   junction) inside a directory is never followed, and refused with ELOOP;
// - a file open for writing is shared with no other program (others see it busy); a file open
//   for reading shares reading only;
// - a whole-file lock of a file is a lock on its last possible byte, which no program reads or
//   writes, so that it keeps out only other whole-file locks, as flock does; record locks are
//   LockFileEx locks on the bytes themselves, which Windows makes binding for every program;
// - a whole-file lock of a directory is a second handle of the directory whose sharing keeps
//   out every other holder that stands in the way (see lockDirectory below); the kernel closes
//   it when the process ends, however it ends; no handle of a directory shares deleting, so
//   that the directory cannot be renamed, moved or deleted while the run has it open;
// - a file opened to append is opened for appending only (FILE_APPEND_DATA), which puts each
//   write whole at the end of the file as O_APPEND does, and shares reading and appending with
//   every other program: it is a log that other runs append to and anybody may read;
// - stable storage is FlushFileBuffers; a directory's entries need nothing more;
// - there is no switch of user: the process keeps its own rights, and every file counts as its
//   own.
// Every call of the Windows API here and in the building blocks (files_windows.h) goes through
// the table of calls_windows.h, so that a test can make any of them fail.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "host/calls_windows.h"
#include "host/errors_windows.h"
#include "host/files_windows.h"
#include "host/names_windows.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// The user the process counts as, and the owner of every file: never root's number.
constexpr std::uint32_t ownUser = 1;
// The owner every file counts as: one the run trusts, as it trusts root's files on POSIX.
constexpr std::uint32_t fileOwner = 0;

// The byte whose lock stands for a whole-file lock: the last one a lock can name.
constexpr std::uint64_t wholeLockByte = ~std::uint64_t{0} - 1;

struct OpenEntry {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool directory = false;
  std::wstring path;         // a directory's own path, which names in it are joined to
  HANDLE hold = nullptr;     // a directory's whole-file lock
  bool wholeLocked = false;  // a file's whole-file lock
  bool append = false;       // opened to append: every write goes to the end
  std::int64_t position = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // its record locks
};

int fail(int error) {
  errno = error;
  return -1;
}

int failWindows(std::uint32_t error) { return fail(errnoForWindowsError(error)); }

std::uint32_t lastError() { return static_cast<std::uint32_t>(::GetLastError()); }

// Whether the run's `path` begins with a drive, "/C:".
bool beginsWithDrive(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' && path[2] == ':' &&
         ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')) &&
         (path.size() == 3 || path[3] == '/');
}

// The Windows path of the run's `path`.
bool windowsPath(const std::string& path, std::wstring& wide) {
  if (path.empty() || !utf8ToUtf16(path, wide)) return false;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (beginsWithDrive(path)) {
    wide.erase(0, 1);
    if (wide.size() == 2) wide += L'\\';
  }
  return true;
}

// The run's form of the Windows path `wide`.
std::string programPath(std::wstring wide) {
  if (wide.starts_with(L"\\\\?\\UNC\\")) {
    wide = L"\\\\" + wide.substr(8);
  } else if (wide.starts_with(L"\\\\?\\")) {
    wide.erase(0, 4);
  }
  std::string path = utf16ToUtf8(wide);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.starts_with("//") ? path : "/" + path;
}

void fillStatus(const WindowsFileFacts& facts, FileStatus& info) {
  const bool directory = (facts.attributes & file_attribute::Directory) != 0;
  const bool reparse = (facts.attributes & file_attribute::ReparsePoint) != 0;
  info.kind = reparse     ? FileKind::SymbolicLink
              : directory ? FileKind::Directory
                          : FileKind::Regular;
  info.identity = {facts.volumeSerial, facts.fileIndex};
  info.size = facts.size;
  const bool readOnly = (facts.attributes & file_attribute::ReadOnly) != 0 && !directory;
  info.permissions = directory ? 0755u : readOnly ? 0444u : 0644u;
  info.links = facts.links;
  info.owner = fileOwner;
  info.modified = facts.lastWriteTime;
}

// The range a lock of `range` covers; its own length 0 reaches up to the whole-file byte.
std::pair<std::uint64_t, std::uint64_t> lockedBytes(const LockRange& range) {
  const auto start = static_cast<std::uint64_t>(range.start);
  const std::uint64_t length = range.length > 0        ? static_cast<std::uint64_t>(range.length)
                               : start < wholeLockByte ? wholeLockByte - start
                                                       : 0;
  return {start, length};
}

// The last name of `path`.
std::wstring_view lastName(std::wstring_view path) {
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// Whether the entry open as `handle`, asked for as `path`, is spelt otherwise than asked, in
// case only, while a directory listing would show it: the run then finds its spelling there, as
// on a host where names keep their case, and names the file as it is spelt. Hidden and system
// files, which no listing shows, answer to any case.
bool spelledOtherwise(HANDLE handle, const std::wstring& path, std::uint32_t attributes) {
  constexpr std::uint32_t unlisted = file_attribute::Hidden | file_attribute::System |
                                     file_attribute::Device | file_attribute::ReparsePoint;
  if ((attributes & unlisted) != 0) return false;
  const std::wstring_view asked = lastName(path);
  if (asked.empty() || asked == L"." || asked == L"..") return false;
  std::wstring final;
  if (finalPath(handle, final) != 0) return false;
  const std::wstring_view stored = lastName(final);
  if (stored == asked || stored.size() != asked.size()) return false;
  return windowsCalls().compareStringOrdinal(stored.data(), static_cast<int>(stored.size()),
                                             asked.data(), static_cast<int>(asked.size()),
                                             TRUE) == CSTR_EQUAL;
}

class WindowsSystemCalls final : public SystemCalls {
 public:
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override {
    std::wstring wide;
    if (!windowsPath(path, wide)) return fail(EINVAL);
    return openPath(wide, flags, permissions, false);
  }

  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    std::wstring wide;
    if (const int error = entryPath(directory, name, wide); error != 0) return fail(error);
    return openPath(wide, flags, permissions, name != ".");
  }

  std::int64_t read(int fd, void* buffer, std::size_t count) override {
    std::lock_guard guard(mutex_);
    OpenEntry* entry = find(fd);
    if (entry == nullptr) return fail(EBADF);
    if (entry->directory) return fail(EISDIR);
    std::size_t done = 0;
    if (const std::uint32_t error =
            readAt(entry->handle, static_cast<char*>(buffer), count, entry->position, done);
        error != 0) {
      return failWindows(error);
    }
    entry->position += static_cast<std::int64_t>(done);
    return static_cast<std::int64_t>(done);
  }

  std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) override {
    HANDLE handle = fileHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    std::size_t done = 0;
    if (const std::uint32_t error = readAt(handle, static_cast<char*>(buffer), count, offset, done);
        error != 0) {
      return failWindows(error);
    }
    return static_cast<std::int64_t>(done);
  }

  std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) override {
    HANDLE handle = fileHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    std::size_t done = 0;
    const std::uint32_t error =
        writeAt(handle, static_cast<const char*>(buffer), count, offset, done);
    if (error != 0 && done == 0) return failWindows(error);
    return static_cast<std::int64_t>(done);
  }

  // One WriteFile: for a file opened to append, at the end of the file (the offset of all ones
  // says so, whatever the handle's own position), so that the write lands whole.
  std::int64_t write(int fd, const void* buffer, std::size_t count) override {
    std::unique_lock guard(mutex_);
    OpenEntry* entry = find(fd);
    if (entry == nullptr) return fail(EBADF);
    if (entry->directory) return fail(EISDIR);
    HANDLE handle = entry->handle;
    const bool toEnd = entry->append;
    const auto position = static_cast<std::uint64_t>(entry->position);
    guard.unlock();
    constexpr std::size_t largest = std::size_t{1} << 30;
    const auto asked = static_cast<DWORD>(count < largest ? count : largest);
    OVERLAPPED where{};
    where.Offset = toEnd ? 0xFFFFFFFFu : static_cast<DWORD>(position & 0xFFFFFFFFu);
    where.OffsetHigh = toEnd ? 0xFFFFFFFFu : static_cast<DWORD>(position >> 32);
    DWORD written = 0;
    if (!windowsCalls().writeFile(handle, buffer, asked, &written, &where)) {
      return failWindows(lastError());
    }
    if (!toEnd) {
      guard.lock();
      if (OpenEntry* still = find(fd); still != nullptr) {
        still->position += static_cast<std::int64_t>(written);
      }
    }
    return static_cast<std::int64_t>(written);
  }

  // The volume serial number and file index are the identity here: no type is told apart.
  int fileSystemType(int, std::uint64_t& type) override {
    type = 0;
    return 0;
  }
  int fstat(int fd, FileStatus& info) override {
    HANDLE handle = anyHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    WindowsFileFacts facts;
    if (const std::uint32_t error = fileFacts(handle, facts); error != 0) return failWindows(error);
    fillStatus(facts, info);
    return 0;
  }

  int stat(const std::string& path, bool followLink, FileStatus& info) override {
    std::wstring wide;
    if (!windowsPath(path, wide)) return fail(EINVAL);
    return statPath(wide, followLink, info, !followLink);
  }

  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override {
    std::wstring wide;
    if (const int error = entryPath(directory, name, wide); error != 0) return fail(error);
    // Nothing inside a directory is followed.
    return statPath(wide, followLink && name == ".", info, !followLink && name != ".");
  }

  int ftruncate(int fd, FileOffset length) override {
    HANDLE handle = fileHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    if (const std::uint32_t error = setFileLength(handle, length); error != 0) {
      return failWindows(error);
    }
    return 0;
  }

  int fsync(int fd) override {
    std::unique_lock guard(mutex_);
    OpenEntry* entry = find(fd);
    if (entry == nullptr) return fail(EBADF);
    // A directory's entries are on stable storage once the calls that made them are done.
    if (entry->directory) return 0;
    HANDLE handle = entry->handle;
    guard.unlock();
    if (const std::uint32_t error = flushFile(handle); error != 0) return failWindows(error);
    return 0;
  }

  int close(int fd) override {
    std::lock_guard guard(mutex_);
    OpenEntry* entry = find(fd);
    if (entry == nullptr) return fail(EBADF);
    WindowsCalls& calls = windowsCalls();
    if (entry->hold != nullptr) calls.closeHandle(entry->hold);
    const BOOL closed = calls.closeHandle(entry->handle);
    const std::uint32_t error = closed ? 0 : lastError();
    entries_[static_cast<std::size_t>(fd - firstFd)].reset();
    return error == 0 ? 0 : failWindows(error);
  }

  int unlink(const std::string& path) override {
    std::wstring wide;
    if (!windowsPath(path, wide)) return fail(EINVAL);
    return deletePath(wide);
  }

  int unlinkAt(int directory, const std::string& name) override {
    std::wstring wide;
    if (const int error = entryPath(directory, name, wide); error != 0) return fail(error);
    return deletePath(wide);
  }

  int renameAt(int directory, const std::string& from, const std::string& to) override {
    std::wstring source;
    std::wstring target;
    if (const int error = entryPath(directory, from, source); error != 0) return fail(error);
    if (const int error = entryPath(directory, to, target); error != 0) return fail(error);
    if (!windowsCalls().moveFile(source.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return failWindows(lastError());
    }
    return 0;
  }

  int lockWhole(int fd, WholeLock operation) override {
    std::lock_guard guard(mutex_);
    OpenEntry* entry = find(fd);
    if (entry == nullptr) return fail(EBADF);
    if (entry->directory) return lockDirectory(*entry, operation);
    if (entry->wholeLocked) {
      talmor::unlockRange(entry->handle, ByteRange{wholeLockByte, 1});
      entry->wholeLocked = false;
    }
    if (operation == WholeLock::Unlock) return 0;
    const LockKind kind = operation == WholeLock::Shared ? LockKind::Shared : LockKind::Exclusive;
    if (const std::uint32_t error = lockRange(entry->handle, ByteRange{wholeLockByte, 1}, kind);
        error != 0) {
      return error == ERROR_LOCK_VIOLATION ? fail(EWOULDBLOCK) : failWindows(error);
    }
    entry->wholeLocked = true;
    return 0;
  }

  int testRangeLock(int fd, LockRange& range) override {
    HANDLE handle = fileHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const auto [start, length] = lockedBytes(range);
    if (length == 0) {
      range.type = RangeLockType::None;
      return 0;
    }
    const LockKind kind =
        range.type == RangeLockType::Read ? LockKind::Shared : LockKind::Exclusive;
    const std::uint32_t error = probeLocks(handle, ByteRange{start, length}, kind);
    if (error == 0) {
      range.type = RangeLockType::None;
      return 0;
    }
    if (error != ERROR_LOCK_VIOLATION) return failWindows(error);
    // Windows does not say whose lock it is, nor of what kind or range: the range asked about.
    range.type = RangeLockType::Write;
    return 0;
  }

  int setRangeLock(int fd, const LockRange& range) override {
    std::lock_guard guard(mutex_);
    OpenEntry* entry = find(fd);
    if (entry == nullptr) return fail(EBADF);
    if (entry->directory) return fail(EINVAL);
    const auto bytes = lockedBytes(range);
    // A lock set again in place of one of this descriptor's replaces it, as on POSIX.
    for (auto held = entry->ranges.begin(); held != entry->ranges.end(); ++held) {
      if (*held == bytes) {
        talmor::unlockRange(entry->handle, ByteRange{held->first, held->second});
        entry->ranges.erase(held);
        break;
      }
    }
    if (range.type == RangeLockType::None || bytes.second == 0) return 0;
    const LockKind kind =
        range.type == RangeLockType::Read ? LockKind::Shared : LockKind::Exclusive;
    if (const std::uint32_t error =
            lockRange(entry->handle, ByteRange{bytes.first, bytes.second}, kind);
        error != 0) {
      return error == ERROR_LOCK_VIOLATION ? fail(EAGAIN) : failWindows(error);
    }
    entry->ranges.push_back(bytes);
    return 0;
  }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    const int fd = open(path, open_flag::readOnly | open_flag::directory, 0);
    if (fd < 0) return -1;
    const int result = listDirectoryAt(fd, names);
    const int error = errno;
    close(fd);
    errno = error;
    return result;
  }

  int listDirectoryAt(int directory, std::vector<std::string>& names) override {
    // A handle of its own: the search's position is not the caller's.
    const int fd = openAt(directory, ".", open_flag::readOnly | open_flag::directory, 0);
    if (fd < 0) return -1;
    // Its directories too: the run finds the spelling of a path's every part in its listing.
    const std::uint32_t error = listOrdinaryEntries(anyHandle(fd), names);
    close(fd);
    return error == 0 ? 0 : failWindows(error);
  }

  int changeDirectory(int directory) override {
    std::wstring path;
    {
      std::lock_guard guard(mutex_);
      OpenEntry* entry = find(directory);
      if (entry == nullptr) return fail(EBADF);
      if (!entry->directory) return fail(ENOTDIR);
      path = entry->path;
    }
    // The current directory is named as the operator names it: "C:\..." or "\\server\...".
    if (path.starts_with(L"\\\\?\\UNC\\")) {
      path.erase(2, 6);
    } else if (path.starts_with(L"\\\\?\\")) {
      path.erase(0, 4);
    }
    if (!windowsCalls().setCurrentDirectory(path.c_str())) return failWindows(lastError());
    return 0;
  }

  int birthTime(int fd, std::optional<std::int64_t>& seconds) override {
    HANDLE handle = anyHandle(fd);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    WindowsFileFacts facts;
    if (const std::uint32_t error = fileFacts(handle, facts); error != 0) return failWindows(error);
    seconds = facts.creationTime;
    return 0;
  }

  // ---- Identity of the run ---------------------------------------------------------------------
  // Windows has no switch of user id: the process always keeps its own rights.
  std::uint32_t effectiveUser() override { return ownUser; }

  int entryOwnership(const std::string& path, EntryOwnership& entry) override {
    FileStatus info;
    if (stat(path, false, info) != 0) return -1;
    entry.kind = info.kind == FileKind::Directory      ? EntryOwnership::Kind::Directory
                 : info.kind == FileKind::SymbolicLink ? EntryOwnership::Kind::SymbolicLink
                                                       : EntryOwnership::Kind::Other;
    entry.user = info.owner;
    entry.group = 0;
    entry.permissions = info.permissions;
    entry.device = info.identity.device;
    entry.inode = info.identity.inode;
    return 0;
  }

  int readLink(const std::string&, std::string&) override { return fail(ENOSYS); }
  // Windows keeps its reparse-point rule and its directory handle: no walk step by step.
  int openDirectoryAt(int, const std::string&) override { return fail(ENOSYS); }
  int entryOwnershipAt(int, const std::string&, EntryOwnership&) override { return fail(ENOSYS); }
  int readLinkAt(int, const std::string&, std::string&) override { return fail(ENOSYS); }
  int userAccount(std::uint32_t, UserAccount&) override { return fail(ENOSYS); }
  int setSupplementaryGroups(const std::vector<std::uint32_t>&) override { return fail(ENOSYS); }
  int setGroup(std::uint32_t) override { return fail(ENOSYS); }
  int setUser(std::uint32_t) override { return fail(ENOSYS); }
  int capabilitiesHeld() override { return 0; }  // no such rights to keep: a run never switches
  // ---- end of identity of the run --------------------------------------------------------------

 private:
  static constexpr int firstFd = 3;

  OpenEntry* find(int fd) {
    if (fd < firstFd) return nullptr;
    const auto index = static_cast<std::size_t>(fd - firstFd);
    if (index >= entries_.size() || !entries_[index]) return nullptr;
    return &*entries_[index];
  }

  int add(OpenEntry entry) {
    std::lock_guard guard(mutex_);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      if (!entries_[index]) {
        entries_[index] = std::move(entry);
        return static_cast<int>(index) + firstFd;
      }
    }
    entries_.push_back(std::move(entry));
    return static_cast<int>(entries_.size() - 1) + firstFd;
  }

  // The handle of a file open as `fd`; INVALID_HANDLE_VALUE with errno set when there is none.
  HANDLE fileHandle(int fd) {
    std::lock_guard guard(mutex_);
    const OpenEntry* entry = find(fd);
    if (entry == nullptr) {
      errno = EBADF;
      return INVALID_HANDLE_VALUE;
    }
    if (entry->directory) {
      errno = EISDIR;
      return INVALID_HANDLE_VALUE;
    }
    return entry->handle;
  }

  HANDLE anyHandle(int fd) {
    std::lock_guard guard(mutex_);
    const OpenEntry* entry = find(fd);
    if (entry == nullptr) {
      errno = EBADF;
      return INVALID_HANDLE_VALUE;
    }
    return entry->handle;
  }

  // The path of the entry `name` of the directory open as `directory`: 0, or an errno.
  int entryPath(int directory, const std::string& name, std::wstring& wide) {
    std::wstring base;
    {
      std::lock_guard guard(mutex_);
      const OpenEntry* entry = find(directory);
      if (entry == nullptr) return EBADF;
      if (!entry->directory) return ENOTDIR;
      base = entry->path;
    }
    if (name == ".") {
      wide = base;
      return 0;
    }
    std::wstring single;
    if (!utf8ToUtf16(name, single)) return EINVAL;
    if (!isSingleName(single))
      return name.find_first_of("/\\") != std::string::npos ? ENOENT : EINVAL;
    wide = joinName(base, single);
    return 0;
  }

  int openPath(const std::wstring& path, unsigned flags, std::uint32_t permissions,
               bool inDirectory) {
    const bool wantDirectory = (flags & open_flag::directory) != 0;
    const unsigned way = flags & 3u;
    const bool writing = way == open_flag::writeOnly || way == open_flag::readWrite;
    DWORD desired = 0;
    DWORD share = 0;
    if (wantDirectory) {
      // Shares no deleting: while the run has the directory open, no program can rename,
      // move or delete it, and the names the run joins to its path stay its own.
      desired = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (writing && (flags & open_flag::append) != 0) {
      desired = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    } else if (writing) {
      desired = GENERIC_READ | GENERIC_WRITE;
      share = FILE_SHARE_DELETE;
    } else {
      desired = GENERIC_READ;
      share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    }
    DWORD disposition = OPEN_EXISTING;
    if ((flags & open_flag::create) != 0) {
      disposition = (flags & open_flag::exclusive) != 0 ? CREATE_NEW : OPEN_ALWAYS;
    }
    DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
    if ((permissions & 0222u) == 0 && (flags & open_flag::create) != 0) {
      attributes |= FILE_ATTRIBUTE_READONLY;
    } else {
      attributes |= FILE_ATTRIBUTE_NORMAL;
    }
    const bool noFollow = inDirectory || (flags & open_flag::noFollow) != 0;
    if (noFollow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    WindowsCalls& calls = windowsCalls();
    HANDLE handle =
        calls.createFile(path.c_str(), desired, share, nullptr, disposition, attributes, nullptr);
    // A read-only file is opened for reading only, so that the run sees what it is and says so;
    // nothing can be written through it.
    if (writing && disposition != CREATE_NEW && readOnlyFile(handle, path)) {
      if (handle != INVALID_HANDLE_VALUE) calls.closeHandle(handle);
      handle = calls.createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, attributes, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
      const std::uint32_t error = lastError();
      return failWindows(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
    }
    WindowsHandle opened(handle);
    WindowsFileFacts facts;
    if (const std::uint32_t error = fileFacts(handle, facts); error != 0) return failWindows(error);
    const bool directory = (facts.attributes & file_attribute::Directory) != 0;
    if (noFollow && (facts.attributes & file_attribute::ReparsePoint) != 0) return fail(ELOOP);
    if (wantDirectory && !directory) return fail(ENOTDIR);
    if (directory && writing) return fail(EISDIR);
    if (!directory && spelledOtherwise(handle, path, facts.attributes)) return fail(ENOENT);
    OpenEntry entry;
    entry.directory = directory;
    entry.append = (flags & open_flag::append) != 0;
    if (directory) {
      if (const std::uint32_t error = finalPath(handle, entry.path); error != 0) {
        return failWindows(error);
      }
    }
    entry.handle = opened.release();
    return add(std::move(entry));
  }

  // Whether the file `path`, just opened as `handle` or refused, is a read-only file. Windows
  // itself refuses to write one, but not to every holder of a privilege (nor, under Wine, to
  // root): the run never writes one.
  static bool readOnlyFile(HANDLE handle, const std::wstring& path) {
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ACCESS_DENIED) return false;
    const DWORD attributes = windowsCalls().fileAttributes(path.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (handle == INVALID_HANDLE_VALUE && !readOnly) ::SetLastError(ERROR_ACCESS_DENIED);
    return readOnly;
  }

  int statPath(const std::wstring& path, bool followLink, FileStatus& info, bool exactCase) {
    DWORD attributes = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLink) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle =
        windowsCalls().createFile(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failWindows(lastError());
    WindowsHandle opened(handle);
    WindowsFileFacts facts;
    if (const std::uint32_t error = fileFacts(handle, facts); error != 0) return failWindows(error);
    if (exactCase && spelledOtherwise(handle, path, facts.attributes)) return fail(ENOENT);
    fillStatus(facts, info);
    return 0;
  }

  int deletePath(const std::wstring& path) {
    if (windowsCalls().deleteFile(path.c_str())) return 0;
    const std::uint32_t error = lastError();
    // A directory is not a file to delete, as unlink says.
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = windowsCalls().fileAttributes(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return fail(EISDIR);
      }
    }
    return failWindows(error);
  }

  // The hold of a directory, which stands for its whole-file lock; called with the table held.
  int lockDirectory(OpenEntry& entry, WholeLock operation) {
    if (entry.hold != nullptr) {
      windowsCalls().closeHandle(entry.hold);
      entry.hold = nullptr;
    }
    if (operation == WholeLock::Unlock) return 0;
    // Every holder shares reading only; an exclusive one also asks to write (add files), which
    // no holder shares, while a shared one does not: an exclusive holder keeps out every other
    // holder, shared holders keep out exclusive ones and go side by side. Handles that only
    // read or pass through the directory (the run's own, the process's current directory,
    // other programs' searches) share writing and ask for nothing a holder refuses.
    DWORD desired = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    if (operation == WholeLock::Exclusive) desired |= FILE_ADD_FILE;
    HANDLE hold = windowsCalls().createFile(entry.path.c_str(), desired, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hold == INVALID_HANDLE_VALUE) {
      const std::uint32_t error = lastError();
      return error == ERROR_SHARING_VIOLATION ? fail(EWOULDBLOCK) : failWindows(error);
    }
    entry.hold = hold;
    return 0;
  }

  std::mutex mutex_;
  std::vector<std::optional<OpenEntry>> entries_;
};

// The run's form of the full path that Windows makes of `path`; none when it cannot.
std::optional<std::string> fullPath(const wchar_t* path) {
  std::wstring full;
  const std::uint32_t error = grownText(
      [path](wchar_t* buffer, std::uint32_t size) {
        return static_cast<std::uint32_t>(windowsCalls().fullPathName(path, size, buffer, nullptr));
      },
      full);
  if (error != 0) return std::nullopt;
  return programPath(full);
}

}  // namespace

std::string currentWorkingDirectory() {
  std::wstring current;
  const std::uint32_t error = grownText(
      [](wchar_t* buffer, std::uint32_t size) {
        return static_cast<std::uint32_t>(windowsCalls().currentDirectory(size, buffer));
      },
      current);
  if (error != 0) return {};
  return programPath(current);
}

std::string operatorPath(const std::string& path) {
  std::wstring wide;
  if (!utf8ToUtf16(path, wide) || wide.empty()) return path;
  const bool drive = wide.size() >= 2 && wide[1] == L':';
  const bool rooted = wide[0] == L'\\' || wide[0] == L'/';
  if (!drive && !rooted) return path;
  // Already as the run names it: "/C:/...".
  if (wide.size() >= 3 && wide[0] == L'/' && wide[2] == L':') return path;
  return fullPath(wide.c_str()).value_or(path);
}

std::optional<std::string> driveDirectory(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  if ((windowsCalls().logicalDrives() & (DWORD{1} << (letter - 'A'))) == 0) return std::nullopt;
  // "D:" alone is the drive's current directory, which Windows keeps for each drive.
  const wchar_t drive[] = {static_cast<wchar_t>(letter), L':', L'\0'};
  return fullPath(drive);
}

std::size_t rootLength(std::string_view path) {
  if (beginsWithDrive(path)) return 3;
  if (!path.starts_with("//")) return 1;
  // "//server/share": the server and its share.
  std::size_t end = path.find('/', 2);
  if (end != std::string_view::npos) end = path.find('/', end + 1);
  return end == std::string_view::npos ? path.size() : end;
}

std::string shownPath(const std::string& path) {
  std::string shown = path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  if (beginsWithDrive(path)) {
    shown.erase(0, 1);
    if (shown.size() == 2) shown += '\\';
  }
  return shown;
}

SystemCalls& realSystemCalls() {
  static WindowsSystemCalls calls;
  return calls;
}

const char* manualReference() { return "TALMOR.TXT, beside talmor.exe"; }

}  // namespace talmor
