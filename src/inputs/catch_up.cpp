#include "inputs/catch_up.h"

#include <ctime>

#include "base/failure_policy.h"
#include "base/run_error.h"
#include "base/visible_bytes.h"
#include "files/paths/birth_time.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

int number(const std::string& text, std::size_t position, std::size_t length) {
  int value = 0;
  for (std::size_t at = position; at < position + length && at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at] - '0');
  }
  return value;
}

}  // namespace

std::int64_t startOfMonth(const std::string& dateText) {
  std::tm first{};
  first.tm_year = number(dateText, 6, 4) - 1900;
  first.tm_mon = number(dateText, 0, 2) - 1;
  first.tm_mday = 1;
  first.tm_isdst = -1;  // whatever is in force at that midnight
  return static_cast<std::int64_t>(std::mktime(&first));
}

MissedFirst checkMissedFirst(DirectoryNames& names, const std::string& currentDirectory,
                             const std::string& gameCode, const std::string& dateText) {
  const std::string name = gameCode + ".SCO";
  const std::string where = currentDirectory.empty() ? "the current directory"
                                                     : visibleBytes(shownPath(currentDirectory));
  const auto cannotTell = [&](const std::string& why) {
    return MissedFirst{MissedFirst::Answer::CannotTell, "cannot catch up: no birth time for " +
                                                            name + " in " + where + " (" + why +
                                                            "); the run ends at the date gate"};
  };
  BirthTime born;
  try {
    born = fileBirthTime(names, completePath(names, currentDirectory, name, false));
  } catch (const RunError& error) {
    return cannotTell(refusalReason(error));
  }
  switch (born.kind) {
    case BirthTime::Kind::Missing:
      return {};
    case BirthTime::Kind::Unknown:
      return cannotTell(born.why);
    case BirthTime::Kind::Known:
      break;
  }
  if (born.seconds < startOfMonth(dateText)) return {MissedFirst::Answer::Missed, {}};
  return {};
}

HandledMonth endedMonth(const std::string& dateText) {
  const int month = number(dateText, 0, 2);
  const int year = number(dateText, 6, 4);
  return month <= 1 ? HandledMonth{year - 1, 12} : HandledMonth{year, month - 1};
}

HandledMonth runningMonth(const std::string& dateText) {
  return HandledMonth{number(dateText, 6, 4), number(dateText, 0, 2)};
}

RecordedMonth checkRecordedMonth(const MonthRecord& record, const std::string& directory,
                                 const std::string& gameCode, const std::string& dateText) {
  const std::string where =
      directory.empty() ? "the current directory" : visibleBytes(shownPath(directory));
  const std::string name = monthRecordName(gameCode);
  switch (record.state) {
    case MonthRecord::State::Missing:
      return {};
    case MonthRecord::State::Untrusted:
      return {false, "the record " + visibleBytes(name) + " in " + where +
                         " counts as none: " + record.why};
    case MonthRecord::State::Held:
      break;
  }
  if (record.month < endedMonth(dateText)) return {};
  return {true, "no catch-up: " + name + " in " + where + " says the month " +
                    monthText(record.month) + " was handled; the run ends at the date gate"};
}

std::string pendingResetReason(const std::string& directory, const std::string& gameCode,
                               HandledMonth month, bool planned) {
  const std::string where =
      directory.empty() ? "the current directory" : visibleBytes(shownPath(directory));
  return monthRecordName(gameCode) + " in " + where + " says a run wrote the month " +
         monthText(month) + " into the bulletins and was cut off before its reset ended: " +
         (planned ? "a run would finish the reset and leave the bulletins as they are"
                  : "the reset is finished now and the bulletins are left as they are");
}

std::string catchUpLine(const std::string& periodText) {
  return ">> Catching up the missed 1st: " + periodText;
}

}  // namespace talmor
