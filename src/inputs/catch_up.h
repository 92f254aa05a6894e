// Catching up a missed first: on another day, whether this month's run on the first never
// happened. The reset deletes the score file, so a score file created before this month began
// still holds the scores of a month that was never entered.
#pragma once

#include <cstdint>
#include <string>

#include "files/journal/month_record.h"

namespace talmor {

class DirectoryNames;

struct MissedFirst {
  enum class Answer {
    Missed,     // the score file was created before this month began
    NotMissed,  // it is missing, or was created this month
    CannotTell  // no birth time: `reason` says why, for standard error
  };
  Answer answer = Answer::NotMissed;
  std::string reason;
};

// The start of the month of `dateText` ("MM-DD-YYYY"), local time, in seconds since the epoch.
std::int64_t startOfMonth(const std::string& dateText);

// Looks at gameCode + ".SCO" in `currentDirectory`, found as a run opens it; `dateText` is
// today.
MissedFirst checkMissedFirst(DirectoryNames& names, const std::string& currentDirectory,
                             const std::string& gameCode, const std::string& dateText);

// The month that has ended by `dateText` ("MM-DD-YYYY"): the one a run on its first reports.
HandledMonth endedMonth(const std::string& dateText);
// The month of `dateText` itself: the one that a run on the next first reports.
HandledMonth runningMonth(const std::string& dateText);

// Whether the record `record` of gameCode's runs in `directory` shows that the month that
// ended by `dateText` was handled already: then `reason` says so, for standard error. A
// record that counts as none gives false, with its reason.
struct RecordedMonth {
  bool handled = false;
  std::string reason;  // empty when there is nothing to say
};
RecordedMonth checkRecordedMonth(const MonthRecord& record, const std::string& directory,
                                 const std::string& gameCode, const std::string& dateText);

// The line for standard error of a run that finds the reset of `month` pending in the record
// of gameCode's runs in `directory` and finishes it (or, `planned`, a dry run that would).
std::string pendingResetReason(const std::string& directory, const std::string& gameCode,
                               HandledMonth month, bool planned);

// The console line of a run that catches up, e.g. ">> Catching up the missed 1st: 11/26".
std::string catchUpLine(const std::string& periodText);

}  // namespace talmor
