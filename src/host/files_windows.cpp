#include "host/files_windows.h"

#include <windows.h>

#include "host/calls_windows.h"
#include "host/errors_windows.h"
#include "host/names_windows.h"

namespace talmor {

WindowsCalls& windowsCalls() {
  static WindowsCalls calls;
  return calls;
}

namespace {

// Windows counts file times in 100-nanosecond steps from 1601-01-01 00:00 UTC.
constexpr std::int64_t ticksPerSecond = 10'000'000;
constexpr std::int64_t ticksBefore1970 = 116'444'736'000'000'000;

std::int64_t unixSeconds(std::int64_t fileTime) {
  const std::int64_t ticks = fileTime - ticksBefore1970;
  std::int64_t seconds = ticks / ticksPerSecond;
  if (ticks % ticksPerSecond < 0) --seconds;
  return seconds;
}

std::uint32_t lastError() { return static_cast<std::uint32_t>(::GetLastError()); }

// What a handle of `access` asks for and shares.
struct OpenWay {
  DWORD desired;
  DWORD share;
  DWORD disposition;
};

OpenWay openWay(FileAccess access) {
  switch (access) {
    case FileAccess::Examine:
      return {FILE_READ_ATTRIBUTES | SYNCHRONIZE,
              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING};
    case FileAccess::Read:
      return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
    case FileAccess::Append:
      return {GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING};
    case FileAccess::Create:
      return {GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW};
  }
  return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
}

bool entryName(const std::string& name, std::wstring& wide) {
  return utf8ToUtf16(name, wide) && isSingleName(wide);
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

DWORD low(std::uint64_t value) { return static_cast<DWORD>(value & 0xFFFFFFFFu); }
DWORD high(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }

// One call moves at most this much, so that a count always fits a DWORD.
constexpr std::size_t largestTransfer = 1u << 30;

}  // namespace

WindowsHandle& WindowsHandle::operator=(WindowsHandle&& other) noexcept {
  if (this != &other) {
    close();
    value_ = other.release();
  }
  return *this;
}

void* WindowsHandle::release() {
  void* value = value_;
  value_ = nullptr;
  return value;
}

std::uint32_t WindowsHandle::close() {
  if (value_ == nullptr) return 0;
  const BOOL closed = ::CloseHandle(release());
  return closed ? 0 : lastError();
}

std::uint32_t fileFacts(void* file, WindowsFileFacts& facts) {
  WindowsCalls& calls = windowsCalls();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!calls.fileInformation(file, &information)) return lastError();
  FILE_BASIC_INFO basic{};
  if (!calls.fileInformationEx(file, FileBasicInfo, &basic, sizeof basic)) return lastError();
  facts.volumeSerial = information.dwVolumeSerialNumber;
  facts.fileIndex =
      (std::uint64_t{information.nFileIndexHigh} << 32) | std::uint64_t{information.nFileIndexLow};
  facts.attributes = basic.FileAttributes;
  facts.links = information.nNumberOfLinks;
  facts.size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                         std::uint64_t{information.nFileSizeLow});
  facts.creationTime = unixSeconds(basic.CreationTime.QuadPart);
  return 0;
}

std::uint32_t DoorDirectory::open(const std::string& path, DoorHold hold) {
  close();
  std::wstring wide;
  if (!utf8ToUtf16(path, wide) || wide.empty()) return ERROR_INVALID_NAME;
  WindowsCalls& calls = windowsCalls();
  DWORD desired = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (hold == DoorHold::Exclusive) desired |= DELETE;
  HANDLE directory = calls.createFile(wide.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return lastError();
  WindowsHandle held(directory);
  WindowsFileFacts facts;
  if (const std::uint32_t error = fileFacts(directory, facts); error != 0) return error;
  if ((facts.attributes & file_attribute::Directory) == 0) return ERROR_DIRECTORY;
  std::wstring base(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        calls.finalPathName(directory, base.data(), static_cast<DWORD>(base.size()),
                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return lastError();
    if (length < base.size()) {
      base.resize(length);
      break;
    }
    base.resize(length);
  }
  handle_ = std::move(held);
  base_ = std::move(base);
  return 0;
}

void DoorDirectory::close() {
  handle_.close();
  base_.clear();
}

std::string DoorDirectory::path() const { return utf16ToUtf8(base_); }

std::uint32_t openInDoor(const DoorDirectory& door, const std::string& name, FileAccess access,
                         WindowsHandle& file) {
  std::wstring wide;
  if (!entryName(name, wide)) return ERROR_INVALID_NAME;
  const OpenWay way = openWay(access);
  // The entry itself, whatever it is: a reparse point is opened as one, not followed, and a
  // directory opens too (backup semantics), so that both are recognised and refused.
  HANDLE opened = windowsCalls().createFile(
      joinName(door.base(), wide).c_str(), way.desired, way.share, nullptr, way.disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  WindowsHandle entry(opened);
  WindowsFileFacts facts;
  if (const std::uint32_t error = fileFacts(opened, facts); error != 0) return error;
  if ((facts.attributes & file_attribute::ReparsePoint) != 0)
    return windows_error::StoppedOnSymlink;
  if ((facts.attributes & file_attribute::Directory) != 0) return ERROR_ACCESS_DENIED;
  // Windows itself refuses to write a read-only file, but not to every holder of a privilege
  // (nor, under Wine, to root): the run never writes one.
  if (access == FileAccess::Append && (facts.attributes & file_attribute::ReadOnly) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  file = std::move(entry);
  return 0;
}

std::uint32_t readAt(void* file, char* buffer, std::size_t count, std::int64_t offset,
                     std::size_t& done) {
  done = 0;
  OVERLAPPED position = at(static_cast<std::uint64_t>(offset));
  DWORD read = 0;
  const auto asked = static_cast<DWORD>(count < largestTransfer ? count : largestTransfer);
  if (!::ReadFile(file, buffer, asked, &read, &position)) {
    const std::uint32_t error = lastError();
    return error == ERROR_HANDLE_EOF ? 0 : error;
  }
  done = read;
  return 0;
}

std::uint32_t writeAt(void* file, const char* bytes, std::size_t count, std::int64_t offset,
                      std::size_t& done) {
  done = 0;
  while (done < count) {
    OVERLAPPED position = at(static_cast<std::uint64_t>(offset) + done);
    const std::size_t left = count - done;
    const auto asked = static_cast<DWORD>(left < largestTransfer ? left : largestTransfer);
    DWORD written = 0;
    if (!::WriteFile(file, bytes + done, asked, &written, &position)) return lastError();
    if (written == 0) break;
    done += written;
  }
  return 0;
}

std::uint32_t setFileLength(void* file, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? 0 : lastError();
}

std::uint32_t flushFile(void* file) {
  return windowsCalls().flushFileBuffers(file) ? 0 : lastError();
}

std::uint32_t lockRange(void* file, ByteRange range, LockKind kind) {
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
  if (kind == LockKind::Exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  OVERLAPPED position = at(range.offset);
  if (!windowsCalls().lockFile(file, flags, 0, low(range.length), high(range.length), &position)) {
    return lastError();
  }
  return 0;
}

std::uint32_t unlockRange(void* file, ByteRange range) {
  OVERLAPPED position = at(range.offset);
  return ::UnlockFileEx(file, 0, low(range.length), high(range.length), &position) ? 0
                                                                                   : lastError();
}

std::uint32_t probeLocks(void* file, ByteRange range, LockKind kind) {
  if (const std::uint32_t error = lockRange(file, range, kind); error != 0) return error;
  return unlockRange(file, range);
}

std::uint32_t listOrdinaryFiles(const DoorDirectory& door, std::vector<std::string>& names) {
  return listOrdinaryFiles(door.handle(), names);
}

std::uint32_t listOrdinaryFiles(void* directory, std::vector<std::string>& names) {
  return listOrdinaryEntries(directory, false, names);
}

std::uint32_t listOrdinaryEntries(void* directory, bool directoriesToo,
                                  std::vector<std::string>& names) {
  const DWORD notOrdinary = (directoriesToo ? 0 : FILE_ATTRIBUTE_DIRECTORY) |
                            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE |
                            FILE_ATTRIBUTE_REPARSE_POINT;
  names.clear();
  std::vector<std::string> found;
  // Entries are read in batches through the directory's own handle; the records are aligned
  // on 8 bytes, so the buffer is made of 64-bit words.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  const auto size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!windowsCalls().fileInformationEx(directory, batch, buffer.data(), size)) {
      const std::uint32_t error = lastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return error;
    }
    batch = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if ((entry->FileAttributes & notOrdinary) == 0 && name != L"." && name != L"..") {
        found.push_back(utf16ToUtf8(
            std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t))));
      }
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
  names = std::move(found);
  return 0;
}

std::uint32_t deleteInDoor(const DoorDirectory& door, const std::string& name) {
  std::wstring wide;
  if (!entryName(name, wide)) return ERROR_INVALID_NAME;
  return windowsCalls().deleteFile(joinName(door.base(), wide).c_str()) ? 0 : lastError();
}

}  // namespace talmor
