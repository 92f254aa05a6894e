#include "files/month_record.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "files/file_failures.h"
#include "files/system_calls.h"

namespace talmor {

namespace {

// "MARPLEX 2026-11" and a line feed; anything else is torn or foreign.
std::string recordBytes(std::string_view gameCode, HandledMonth month) {
  return std::string(gameCode) + " " + monthText(month) + "\n";
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool parseRecord(std::string_view bytes, std::string_view gameCode, HandledMonth& month) {
  const std::size_t at = gameCode.size() + 1;
  return bytes.size() == at + 8 && bytes.substr(0, gameCode.size()) == gameCode &&
         bytes[gameCode.size()] == ' ' && digitsAt(bytes, at, 4, month.year) &&
         bytes[at + 4] == '-' && digitsAt(bytes, at + 5, 2, month.month) && month.month >= 1 &&
         month.month <= 12 && bytes[at + 7] == '\n';
}

std::string pathIn(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return (directory.back() == '/' ? directory : directory + "/") + name;
}

constexpr int openFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
constexpr std::size_t longestRecord = 64;

}  // namespace

std::string monthText(HandledMonth month) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", month.year, month.month);
  return text;
}

std::string monthRecordName(std::string_view gameCode) {
  return "." + std::string(gameCode) + ".MONTH";
}

bool isOwnRecord(const struct stat& info, uid_t user) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && (info.st_uid == user || info.st_uid == 0) &&
         (info.st_mode & 022) == 0;
}

MonthRecord readMonthRecord(SystemCalls& system, const std::string& directory,
                            std::string_view gameCode) {
  const auto untrusted = [](std::string why) {
    return MonthRecord{MonthRecord::State::Untrusted, {}, std::move(why)};
  };
  const int fd = system.open(pathIn(directory, monthRecordName(gameCode)), O_RDONLY | openFlags, 0);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP) return untrusted("it is a symbolic link");
    return untrusted("it cannot be opened: " + refusalText(errno));
  }
  struct stat info {};
  if (system.fstat(fd, &info) != 0) {
    const int error = errno;
    system.close(fd);
    return untrusted("it cannot be examined: " + refusalText(error));
  }
  if (!isOwnRecord(info, system.effectiveUser())) {
    system.close(fd);
    if (!S_ISREG(info.st_mode)) return untrusted("it is not a regular file");
    if (info.st_nlink != 1) return untrusted("it has more than one link");
    if ((info.st_mode & 022) != 0) return untrusted("it is writable by group or others");
    return untrusted("it belongs to user " + std::to_string(info.st_uid) +
                     ", neither this run's user nor root");
  }
  std::string bytes(longestRecord + 1, '\0');
  const ssize_t got = readAt(system, fd, bytes.data(), bytes.size(), 0);
  const int error = errno;
  system.close(fd);  // it was only read
  if (got < 0) return untrusted("it cannot be read: " + refusalText(error));
  bytes.resize(static_cast<std::size_t>(got));
  MonthRecord record{MonthRecord::State::Held, {}, {}};
  if (!parseRecord(bytes, gameCode, record.month)) {
    return untrusted("it is torn or holds no month of " + std::string(gameCode));
  }
  return record;
}

int writeMonthRecord(SystemCalls& system, const std::string& directory, std::string_view gameCode,
                     HandledMonth month) {
  const std::string path = pathIn(directory, monthRecordName(gameCode));
  const std::string temporary = path + ".new";
  // One run at a time holds the door directory, so a temporary file found here was left by a
  // run that was killed while it wrote: it is nobody's, and goes.
  int fd = system.open(temporary, O_WRONLY | O_CREAT | O_EXCL | openFlags, 0644);
  if (fd < 0 && errno == EEXIST && system.unlink(temporary) == 0) {
    fd = system.open(temporary, O_WRONLY | O_CREAT | O_EXCL | openFlags, 0644);
  }
  if (fd < 0) return errno;
  const std::string bytes = recordBytes(gameCode, month);
  int error = 0;
  const ssize_t written = writeAt(system, fd, bytes.data(), bytes.size(), 0);
  if (written < 0) {
    error = errno;
  } else if (static_cast<std::size_t>(written) < bytes.size()) {
    error = ENOSPC;
  } else if (system.fsync(fd) != 0) {
    error = errno;
  }
  if (system.close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && system.rename(temporary, path) != 0) error = errno;
  if (error != 0) {
    system.unlink(temporary);  // what is left of it is a half-made copy: it goes
    return error;
  }
  return syncDirectory(system, directory.empty() ? "." : directory);
}

}  // namespace talmor
