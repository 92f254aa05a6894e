// The record of the month a door's run last handled, one per game, kept in the door directory
// so that catching up a missed first never handles a month twice.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmor {

class DirectoryNames;
class SystemCalls;
struct FileStatus;

// A calendar month with its full year.
struct HandledMonth {
  int year = 0;   // e.g. 2026
  int month = 0;  // 1 to 12
  auto operator<=>(const HandledMonth&) const = default;
};

// The month as a record names it: "2026-11".
std::string monthText(HandledMonth month);

// The record's name: a leading dot and the game's code, ".MARPLEX.MONTH". Hidden, so that no
// pattern of the reset matches it.
std::string monthRecordName(std::string_view gameCode);

// Whether a record whose fstat gave `info` may be believed: the same terms as the rollback
// journal's, a regular file with one link, owned by `user` (the user the run acts as) or by
// root, and writable by neither its group nor others.
bool isOwnRecord(const FileStatus& info, std::uint32_t user);

struct MonthRecord {
  enum class State {
    Missing,    // no record: first use, or a door directory from before records
    Held,       // `month` is the month last handled
    // Foreign, torn, unreadable or in another format than the run writes: counts as no record;
    // `why` says why.
    Untrusted,
  };
  State state = State::Missing;
  HandledMonth month;
  // Held: the bulletins hold `month`, but its reset has not ended yet. A later month's run
  // counts `month` as handled all the same: its data files hold newer play by then.
  bool resetPending = false;
  // Held: new at each write, so that no two writes of the record are alike.
  std::string token;
  std::string why;  // e.g. "it is writable by group or others"
};

// The record as a rollback journal names it, for the game `gameCode`: "MARPLEX none",
// "MARPLEX 2026-11 handled 5f0c…" or "MARPLEX 2026-11 pending 5f0c…"; "MARPLEX untrusted" for
// a record that counts as none.
std::string recordStamp(std::string_view gameCode, const MonthRecord& record);
// The game a stamp names: its text before the first blank.
std::string stampedGame(std::string_view stamp);
// The stamp's words for the operator: "none", "2026-11, reset pending", "2026-11, handled".
std::string shownStamp(std::string_view stamp);

// Reads the record of `gameCode` in `directory` (absolute; empty for the current directory),
// opened without following a symbolic link, through the door directory's descriptor when it
// lies there. Never fails: a failure is an Untrusted record. It is the run's own when it
// belongs to the user whose files the names trust (DirectoryNames::trustedUser) or to root.
MonthRecord readMonthRecord(DirectoryNames& names, const std::string& directory,
                            std::string_view gameCode);
// The same, trusting the user the process acts as, and reaching the directory by its path.
MonthRecord readMonthRecord(SystemCalls& system, const std::string& directory,
                            std::string_view gameCode);

// Records `month` as handled (or, `resetPending`, as written into the bulletins with its reset
// still to come), with a new token, atomically, as replaceWhole replaces a file: the record is
// written 0644 (it holds no secret, and the operator's other accounts may read it) as a new
// file under a temporary hidden name (its own name with ".new" behind), put on stable storage,
// renamed over the old record, and the directory synced. 0, or the errno of the failure; one
// before the rename leaves the old record, if any, as it was.
int writeMonthRecord(DirectoryNames& names, const std::string& directory, std::string_view gameCode,
                     HandledMonth month, bool resetPending = false);
int writeMonthRecord(SystemCalls& system, const std::string& directory, std::string_view gameCode,
                     HandledMonth month, bool resetPending = false);

// Puts the record back as `before` was read, its token too, written as writeMonthRecord
// writes it; a record that was missing or counted as none is removed. For a change of the
// bulletins that is undone after the record was marked: a journal still left names the record
// as it was. 0, or the errno of the failure.
int putBackMonthRecord(DirectoryNames& names, const std::string& directory,
                       std::string_view gameCode, const MonthRecord& before);

}  // namespace talmor
