#include "host/files_windows.h"

#include <windows.h>

#include "host/calls_windows.h"
#include "host/names_windows.h"

namespace talmor {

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
  const BOOL closed = windowsCalls().closeHandle(release());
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
  facts.lastWriteTime = (basic.LastWriteTime.QuadPart - ticksBefore1970) * 100;
  return 0;
}

std::uint32_t grownText(
    const std::function<std::uint32_t(wchar_t* buffer, std::uint32_t size)>& call,
    std::wstring& text) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const std::uint32_t length = call(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    if (length == 0) return lastError();
    if (length < buffer.size()) {
      buffer.resize(length);
      text = std::move(buffer);
      return 0;
    }
    buffer.resize(length);
  }
}

std::uint32_t finalPath(void* handle, std::wstring& path) {
  return grownText(
      [handle](wchar_t* buffer, std::uint32_t size) {
        return static_cast<std::uint32_t>(windowsCalls().finalPathName(
            handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS));
      },
      path);
}

std::uint32_t readAt(void* file, char* buffer, std::size_t count, std::int64_t offset,
                     std::size_t& done) {
  done = 0;
  OVERLAPPED position = at(static_cast<std::uint64_t>(offset));
  DWORD read = 0;
  const auto asked = static_cast<DWORD>(count < largestTransfer ? count : largestTransfer);
  if (!windowsCalls().readFile(file, buffer, asked, &read, &position)) {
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
    if (!windowsCalls().writeFile(file, bytes + done, asked, &written, &position)) {
      return lastError();
    }
    if (written == 0) break;
    done += written;
  }
  return 0;
}

std::uint32_t setFileLength(void* file, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return windowsCalls().setFileInformation(file, FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                      : lastError();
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
  return windowsCalls().unlockFile(file, 0, low(range.length), high(range.length), &position)
             ? 0
             : lastError();
}

std::uint32_t probeLocks(void* file, ByteRange range, LockKind kind) {
  if (const std::uint32_t error = lockRange(file, range, kind); error != 0) return error;
  return unlockRange(file, range);
}

std::uint32_t listOrdinaryEntries(void* directory, std::vector<std::string>& names) {
  constexpr DWORD notOrdinary = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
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
        found.push_back(utf16ToUtf8(name));
      }
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
  names = std::move(found);
  return 0;
}

}  // namespace talmor
