// What a dry run found that a run would change: its changes (DryRunChanges) list the appends,
// the journal, the deletions and the records instead of making them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/journal/replaced_file.h"
#include "files/journal/rollback_journal.h"

namespace talmor {

struct PlannedAppend {
  std::string path;         // as completed
  bool created = false;     // missing now: a run creates it
  std::int64_t length = 0;  // its length now
  std::int64_t start = 0;   // where a run writes: the end, the first byte 26 of the last 128
  // In front of a SAUCE record, whose file size a run updates, the record starting at byte
  // `sauceStart`; at `start` a byte 26 (overMark) or the record's comment block (sauceComments).
  bool beforeSauce = false;
  std::int64_t sauceStart = 0;
  bool overMark = false;
  bool sauceComments = false;
  bool sauceCountsLines = false;  // and whose count of lines too
  std::string bytes;              // exactly what a run writes there
  bool alreadyWritten = false;    // it already ends with the month's entry: a run leaves it
  bool putBack = false;           // `length` is the one a run first puts it back to
};

// What a run first does with the journal of a run that was cut off.
struct PlannedRollback {
  std::string journal;       // its name
  bool torn = false;         // torn, or naming other files: it is only removed
  bool appendsKept = false;  // torn: outdated, the appends it guarded were kept
  // Else the files whose bytes it changes (fileHoldsOrigin), put back or removed, in the
  // journal's order: one that holds its origin's bytes is left out.
  std::vector<AppendOrigin> origins;
};

struct PlannedDeletion {
  std::string name;
  std::string pattern;  // the removal pattern that matched it
  bool deleted = false;
  std::string whyLeft;  // when not deleted
};

// A file a run writes whole (replaceFile), such as the web page.
struct PlannedReplacement {
  std::string shown;  // as the operator names it
  ReplacedFile::Why why = ReplacedFile::Why::Missing;
};

struct PlannedChanges {
  std::optional<PlannedRollback> rollback;
  // The files of that rollback's journal, by path, and the origins it puts them back to: the
  // appends planned after it start from the files as it leaves them.
  std::vector<std::pair<std::string, AppendOrigin>> rolledBack;
  // The journal a run writes before its appends, byte for byte, whether it removes it once
  // they are made, and the files it creates.
  std::string journal;
  bool journalKept = false;
  std::vector<std::string> created;
  // The directories a run syncs for its appends and deletions, in order.
  std::vector<std::string> synced;
  std::vector<PlannedAppend> appends;  // in the order a run makes them
  // What the removals' directory search found there, and what they made of each match, in
  // the order a run meets them.
  std::string searchedDirectory;
  std::vector<std::string> directoryNames;
  std::vector<PlannedDeletion> deletions;
  // The record of the month handled that a run writes at its end, and the month: "2026-11".
  std::string recordName;
  std::string recordedMonth;
  // The month marked in the record as written into the bulletins, its reset to come: "2026-11".
  std::string pendingMonth;
  // The files a run writes whole at its end, in that order.
  std::vector<PlannedReplacement> replaced;
};

}  // namespace talmor
