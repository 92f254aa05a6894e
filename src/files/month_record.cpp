/*
 * Keeps one month for a game in a small one-line file of the directory it is given. Writing fills
 * a temporary file, syncs and closes it, renames it over the record and then syncs the directory,
 * so a run that dies midway leaves the old record readable. Reading opens the file without
 * following a link, checks owner, modes and links on the open descriptor, and accepts only the
 * exact form that writing produces. A missing file gives a default record, while one that cannot
 * be relied on gives Untrusted with a reason in words.
 */
#include "files/month_record.h"

#include <cerrno>
#include <cstdio>

#include "files/checked_open.h"
#include "files/directory_names.h"
#include "files/file_failures.h"
#include "files/path_completion.h"
#include "files/rollback_journal.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// "MARPLEX 2026-11" and a line feed (read back with CR LF too); anything else is torn or
// foreign.
std::string recordBytes(std::string_view gameCode, HandledMonth month) {
  return std::string(gameCode) + " " + monthText(month) + "\n";
}

// Reads exactly `count` decimal digits, with no sign or blank; text that ends early fails instead
// of being read past its end. After a failure `value` holds the digits met so far.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool parseRecord(std::string_view bytes, std::string_view gameCode, HandledMonth& month) {
  // The line end the run writes, LF, or the CR LF of an editor on DOS.
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (bytes.ends_with('\n')) {
    // Tested second, as CR LF ends in a line feed too: taken first, this would leave the CR and
    // the length below would not fit.
    bytes.remove_suffix(1);
  } else {
    return false;
  }
  // For "MARPLEX 2026-11" `at` is 8 and the length must be 15: year at 8 to 11, hyphen at 12,
  // month at 13 and 14. The length is compared first, which keeps the indexing after it in range.
  const std::size_t at = gameCode.size() + 1;
  return bytes.size() == at + 7 && bytes.substr(0, gameCode.size()) == gameCode &&
         bytes[gameCode.size()] == ' ' && digitsAt(bytes, at, 4, month.year) &&
         bytes[at + 4] == '-' && digitsAt(bytes, at + 5, 2, month.month) && month.month >= 1 &&
         month.month <= 12;
}

constexpr unsigned openFlags = open_flag::noFollow;
constexpr std::size_t longestRecord = 64;

// Renames `from` to `to`, two names of one directory.
int renameIn(SystemCalls& system, const std::string& directory, const FilePlace& from,
             const FilePlace& to) {
  if (from.inDoor() && to.inDoor()) return system.renameAt(from.directory, from.name, to.name);
  const FileDescriptor fd(system, system.open(directory.empty() ? "." : directory,
                                              open_flag::readOnly | open_flag::directory, 0));
  if (!fd.isOpen()) return -1;
  // Both names must begin with this prefix, since it is cut off by length alone; what remains is
  // relative to the directory just opened.
  const std::string prefix = pathIn(directory, "");
  return system.renameAt(fd.get(), from.name.substr(prefix.size()), to.name.substr(prefix.size()));
}

}  // namespace

std::string monthText(HandledMonth month) {
  // The zero padding gives the seven characters that parseRecord demands for years up to 9999:
  // March 2026 becomes "2026-03".
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", month.year, month.month);
  return text;
}

std::string monthRecordName(std::string_view gameCode) {
  std::string name = ".";  // appended: g++ 12 at -O3 misreads "." + a temporary
  name += gameCode;
  name += ".MONTH";
  return name;
}

bool isOwnRecord(const FileStatus& info, std::uint32_t user) {
  return checkOwnFile(info, user).isOwn();
}

MonthRecord readMonthRecord(DirectoryNames& names, const std::string& directory,
                            std::string_view gameCode) {
  SystemCalls& system = names.system();
  const auto untrusted = [](std::string why) {
    return MonthRecord{MonthRecord::State::Untrusted, {}, std::move(why)};
  };
  // Only read.
  const FileDescriptor file(
      system, openPlace(system, names.placeOf(pathIn(directory, monthRecordName(gameCode))),
                        open_flag::readOnly | openFlags, 0));
  if (!file.isOpen()) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP) return untrusted("it is a symbolic link");
    return untrusted("it cannot be opened: " + refusalText(errno));
  }
  FileStatus info;
  if (system.fstat(file.get(), info) != 0) {
    // Copied at once, as building the message may change errno.
    const int error = errno;
    return untrusted("it cannot be examined: " + refusalText(error));
  }
  if (const OwnFileCheck own = checkOwnFile(info, names.trustedUser()); !own.isOwn()) {
    if (!own.regular) return untrusted("it is not a regular file");
    if (!own.oneLink) return untrusted("it has more than one link");
    if (!own.keptPrivate) return untrusted("it is writable by group or others");
    return untrusted("it belongs to user " + std::to_string(info.owner) +
                     ", neither this run's user nor root");
  }
  // One byte more than the longest record, so that an overlong file fails the length test instead
  // of being cut to a valid one.
  std::string bytes(longestRecord + 1, '\0');
  const std::int64_t got = readAt(system, file.get(), bytes.data(), bytes.size(), 0);
  const int error = errno;
  if (got < 0) return untrusted("it cannot be read: " + refusalText(error));
  bytes.resize(static_cast<std::size_t>(got));
  MonthRecord record{MonthRecord::State::Held, {}, {}};
  if (!parseRecord(bytes, gameCode, record.month)) {
    return untrusted("it is torn or holds no month of " + std::string(gameCode));
  }
  return record;
}

int writeMonthRecord(DirectoryNames& names, const std::string& directory, std::string_view gameCode,
                     HandledMonth month) {
  SystemCalls& system = names.system();
  const FilePlace path = names.placeOf(pathIn(directory, monthRecordName(gameCode)));
  const FilePlace temporary = names.placeOf(pathIn(directory, monthRecordName(gameCode) + ".new"));
  constexpr unsigned createFlags =
      open_flag::writeOnly | open_flag::create | open_flag::exclusive | openFlags;
  // One run at a time holds the door directory, so a temporary file found here was left by a
  // run that was killed while it wrote: it is nobody's, and goes.
  int fd = openPlace(system, temporary, createFlags, 0644);
  // One retry only. If the unlink or the second open fails, `fd` stays negative and the errno of
  // that last failure is returned.
  if (fd < 0 && errno == EEXIST && unlinkPlace(system, temporary) == 0) {
    fd = openPlace(system, temporary, createFlags, 0644);
  }
  if (fd < 0) return errno;
  FileDescriptor written(system, fd);
  int error = writeAndSync(system, written.get(), recordBytes(gameCode, month));
  // Closed before the rename, so that an error reported only at closing still stops it; an earlier
  // error is kept over this one.
  if (const int closed = written.close(); closed != 0 && error == 0) error = closed;
  if (error == 0 && renameIn(system, directory, temporary, path) != 0) error = errno;
  if (error != 0) {
    unlinkPlace(system, temporary);  // what is left of it is a half-made copy: it goes
    return error;
  }
  // The rename itself lasts through a crash only once the directory is synced. An error here is
  // returned although the new record already stands under its name.
  return syncDirectoryAt(names, directory.empty() ? "." : directory);
}

MonthRecord readMonthRecord(SystemCalls& system, const std::string& directory,
                            std::string_view gameCode) {
  DirectoryNames names(system);
  return readMonthRecord(names, directory, gameCode);
}

int writeMonthRecord(SystemCalls& system, const std::string& directory, std::string_view gameCode,
                     HandledMonth month) {
  DirectoryNames names(system);
  return writeMonthRecord(names, directory, gameCode, month);
}

}  // namespace talmor
