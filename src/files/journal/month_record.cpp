/*
 * Keeps a one-line text record per game code in a directory: a month, whether its reset is pending
 * or handled, and a random token. Reading opens the file without following a link, checks on the
 * open descriptor whose file it is, then parses it strictly; what fails a step after a successful
 * open comes back as Untrusted with a reason. Writing builds the whole line and hands it to
 * replaceWhole with the open directory. A record also becomes a stamp, a short text that differs
 * between two writes because of the token, and the stamp helpers take that text apart again.
 */
#include "files/journal/month_record.h"

#include <cerrno>
#include <cstdio>
#include <random>

#include "files/journal/replaced_file.h"
#include "files/journal/rollback_journal.h"
#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

constexpr std::size_t tokenLength = 16;

// Sixteen hex digits, new at each write.
std::string newToken() {
  std::random_device source;
  std::string token;
  while (token.size() < tokenLength) {
    const unsigned value = source();
    // Each draw gives eight digits, highest four bits first, so two draws fill the token.
    for (int shift = 28; shift >= 0 && token.size() < tokenLength; shift -= 4) {
      token += "0123456789abcdef"[(value >> shift) & 0xFu];
    }
  }
  return token;
}

// Writer, parser and stamp share these words; shownStamp compares with "pending" literally, so a
// change here must be made there too.
const char* stateWord(bool resetPending) { return resetPending ? "pending" : "handled"; }

// "MARPLEX 2026-11 handled 5f0c…" and a line feed.
std::string recordBytes(std::string_view gameCode, HandledMonth month, bool resetPending,
                        const std::string& token) {
  return std::string(gameCode) + " " + monthText(month) + " " + stateWord(resetPending) + " " +
         token + "\n";
}

// Reads exactly `count` digits and fails at the end of the text instead of reading past it.
// `value` may be partly filled on failure.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Capital hex digits are refused, since newToken writes only small ones.
bool isToken(std::string_view text) {
  return text.size() == tokenLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The record as the run writes it; anything else is torn or foreign.
bool parseRecord(std::string_view bytes, std::string_view gameCode, MonthRecord& record) {
  // The line end the run writes, LF, or the CR LF of an editor on DOS.
  if (bytes.ends_with("\r\n")) {
    // Tested before the lone LF, which also matches this ending and would leave the CR stuck to
    // the token.
    bytes.remove_suffix(2);
  } else if (bytes.ends_with('\n')) {
    bytes.remove_suffix(1);
  } else {
    // Without a line end the record may have been cut short, even if its token looks complete.
    return false;
  }
  // For "MARPLEX" `at` is 8: the year stands at 8 to 11, the hyphen at 12, the month at 13 and 14,
  // and the state from 15.
  const std::size_t at = gameCode.size() + 1;
  HandledMonth& month = record.month;
  // The length is tested first, which keeps the indexing below within the text. Year and month are
  // stored while they are checked, so a refused record is left half filled and must not be used.
  if (bytes.size() < at + 7 || bytes.substr(0, gameCode.size()) != gameCode ||
      bytes[gameCode.size()] != ' ' || !digitsAt(bytes, at, 4, month.year) ||
      bytes[at + 4] != '-' || !digitsAt(bytes, at + 5, 2, month.month) || month.month < 1 ||
      month.month > 12) {
    return false;
  }
  const std::string_view rest = bytes.substr(at + 7);
  // The token test takes in everything after the state word, so trailing text makes the record
  // fail.
  for (const bool pending : {false, true}) {
    const std::string state = std::string(" ") + stateWord(pending) + " ";
    if (rest.starts_with(state) && isToken(rest.substr(state.size()))) {
      record.resetPending = pending;
      record.token = std::string(rest.substr(state.size()));
      return true;
    }
  }
  return false;
}

constexpr unsigned openFlags = open_flag::noFollow;
// A line takes the game code plus 34 bytes with LF, 41 for "MARPLEX".
constexpr std::size_t longestRecord = 64;

}  // namespace

// Zero padding keeps the fixed width that parseRecord counts on: March 2026 is "2026-03".
std::string monthText(HandledMonth month) {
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

// For a held record this is its line without the line feed. An untrusted one gives the same stamp
// whatever the reason.
std::string recordStamp(std::string_view gameCode, const MonthRecord& record) {
  std::string stamp(gameCode);
  switch (record.state) {
    case MonthRecord::State::Missing:
      return stamp + " none";
    case MonthRecord::State::Untrusted:
      return stamp + " untrusted";
    case MonthRecord::State::Held:
      break;
  }
  // Appended piece by piece: GCC 12 warns of an overlap that cannot happen in the inlined
  // `" " + std::string` (GCC bug 105329).
  stamp.append(" ").append(monthText(record.month)).append(" ");
  stamp.append(stateWord(record.resetPending)).append(" ").append(record.token);
  return stamp;
}

std::string stampedGame(std::string_view stamp) {
  return std::string(stamp.substr(0, stamp.find(' ')));
}

// "MARPLEX 2026-11 pending 5f0c…" shows as "2026-11, reset pending", and "MARPLEX none" as "none";
// the token is never shown.
std::string shownStamp(std::string_view stamp) {
  const std::size_t game = stamp.find(' ');
  if (game == std::string_view::npos) return std::string(stamp);
  std::string_view rest = stamp.substr(game + 1);
  const std::size_t month = rest.find(' ');
  if (month == std::string_view::npos) return std::string(rest);
  std::string_view state = rest.substr(month + 1);
  state = state.substr(0, state.find(' '));
  return std::string(rest.substr(0, month)) +
         (state == "pending" ? ", reset pending" : ", handled");
}

bool isOwnRecord(const FileStatus& info, std::uint32_t user) {
  return checkOwnFile(info, user).isOwn();
}

MonthRecord readMonthRecord(DirectoryNames& names, const std::string& directory,
                            std::string_view gameCode) {
  SystemCalls& system = names.system();
  const auto untrusted = [](std::string why) {
    MonthRecord record;
    record.state = MonthRecord::State::Untrusted;
    record.why = std::move(why);
    return record;
  };
  // Only read.
  const FileDescriptor file(
      system, openPlace(system, names.placeOf(pathIn(directory, monthRecordName(gameCode))),
                        open_flag::readOnly | openFlags, 0));
  if (!file.isOpen()) {
    // No file is an ordinary answer, not a reason for distrust.
    if (errno == ENOENT) return {};
    if (errno == ELOOP) return untrusted("it is a symbolic link");
    return untrusted("it cannot be opened: " + refusalText(errno));
  }
  FileStatus info;
  if (system.fstat(file.get(), info) != 0) {
    // Copied before the message is built, as building it may change errno.
    const int error = errno;
    return untrusted("it cannot be examined: " + refusalText(error));
  }
  // Asked of the open file, not of its name, so the file judged is the one read below even if the
  // name is replaced meanwhile.
  if (const std::string why = whyNotOwnFile(info, names.trustedUser()); !why.empty()) {
    return untrusted(why);
  }
  std::string bytes(longestRecord + 1, '\0');
  const std::int64_t got = readAt(system, file.get(), bytes.data(), bytes.size(), 0);
  const int error = errno;
  if (got < 0) return untrusted("it cannot be read: " + refusalText(error));
  bytes.resize(static_cast<std::size_t>(got));
  MonthRecord record;
  record.state = MonthRecord::State::Held;
  if (!parseRecord(bytes, gameCode, record)) {
    return untrusted("it is torn or holds no month of " + std::string(gameCode));
  }
  return record;
}

namespace {

// Writes the record `bytes` as writeMonthRecord says.
int writeRecordBytes(DirectoryNames& names, const std::string& directory, std::string_view gameCode,
                     const std::string& bytes) {
  SystemCalls& system = names.system();
  const std::string name = monthRecordName(gameCode);
  // The door's directory is already open, so its descriptor is used. Paths are compared as text:
  // another spelling of the same directory is opened anew below.
  if (names.doorFd() >= 0 && directory == names.doorPath()) {
    return replaceWhole(system, names.doorFd(), name, name + ".new", contentsOf(bytes));
  }
  // Nothing is written through it.
  const FileDescriptor held(system, system.open(directory.empty() ? "." : directory,
                                                open_flag::readOnly | open_flag::directory, 0));
  if (!held.isOpen()) return errno;
  return replaceWhole(system, held.get(), name, name + ".new", contentsOf(bytes));
}

}  // namespace

int writeMonthRecord(DirectoryNames& names, const std::string& directory, std::string_view gameCode,
                     HandledMonth month, bool resetPending) {
  return writeRecordBytes(names, directory, gameCode,
                          recordBytes(gameCode, month, resetPending, newToken()));
}

// Undoes a write. A held record returns with its old token, so its stamp is again the one from
// before; in the other states the file is removed.
int putBackMonthRecord(DirectoryNames& names, const std::string& directory,
                       std::string_view gameCode, const MonthRecord& before) {
  if (before.state == MonthRecord::State::Held) {
    return writeRecordBytes(names, directory, gameCode,
                            recordBytes(gameCode, before.month, before.resetPending, before.token));
  }
  const FilePlace path = names.placeOf(pathIn(directory, monthRecordName(gameCode)));
  // A file already gone is as good as removed.
  if (unlinkPlace(names.system(), path) != 0 && errno != ENOENT) return errno;
  // Without this sync a crash could bring the removed name back.
  return syncDirectoryAt(names, directory.empty() ? "." : directory);
}

// Builds its own DirectoryNames for this one call, for callers that hold none.
MonthRecord readMonthRecord(SystemCalls& system, const std::string& directory,
                            std::string_view gameCode) {
  DirectoryNames names(system);
  return readMonthRecord(names, directory, gameCode);
}

int writeMonthRecord(SystemCalls& system, const std::string& directory, std::string_view gameCode,
                     HandledMonth month, bool resetPending) {
  DirectoryNames names(system);
  return writeMonthRecord(names, directory, gameCode, month, resetPending);
}

}  // namespace talmor
