// A rollback journal left in the door directory by a run that did not end: what it is, what
// becomes of it, and the words for the operator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"

namespace talmor {

class TextFiles;

// What became of a rollback journal in the current directory, left by a run that did not end.
enum class Recovery {
  NoJournal,
  TornJournalRemoved,   // cut short: the files were not changed yet
  StaleJournalRemoved,  // it no longer matches the files (see `why`)
  // The record of the month it was written under has been replaced since (see `why`): the
  // bulletins it guarded were kept, so it is removed and nothing put back.
  OutdatedJournalRemoved,
  NothingChanged,  // it matched, and the files were as it says: it is removed
  RolledBack,      // bytes were put back, and it is removed
  ForeignJournal,  // not the run's own (see `why`): left untouched
  Refused,         // a file cannot be put back now (see `why`, `failure`): left
};

struct RecoveryOutcome {
  Recovery kind = Recovery::NoJournal;
  std::string why;                  // for a stale, foreign or refused one
  std::optional<RunError> failure;  // for a refused one: what an append would meet
};

// Takes back the appends to the files `names` of a run that did not end, in the current
// directory of `files`, through its changes and holds (TextFiles). Only the run's own journal
// is acted on: a regular file of one link, belonging to the run's user (or root), that nobody
// else can write. Its files must be the very files it was written for (their device and
// inode; a file it created: a regular file of one link, the run's user's), with a length the
// interrupted run could have left; else it is stale and removed. The files are opened,
// checked and held for writing as openForAppending does before any is put back. A journal in
// any other format than the one this program writes (isInJournalFormat) is not the run's own
// either, and is left untouched. A torn journal, or one that names any other file, is removed.
// A journal names the record of the month it was written under (AppendJournal::begin): when
// that record has been replaced since by one that can be believed, the run that wrote it kept
// its appends, and the journal goes with nothing put back. Fails as a write does when putting
// back or removing fails; the journal is then left for another try.
// A journal that cannot be read fails as a read does. When the changes are only planned, what
// a run would do is in the plan, and the appends planned after it start from the files as
// they would be put back.
RecoveryOutcome recoverAppends(TextFiles& files, const std::vector<std::string_view>& names);

// The line for standard error that says what became of a journal in `currentDirectory`
// (absolute; empty when unknown), as a run (or, `planned`, a dry run) meets it; empty when
// there is nothing to say.
std::string recoveryReason(const RecoveryOutcome& outcome, const std::string& currentDirectory,
                           bool planned);

// The line for standard error when the journal cannot be read (`error`): a dry run fails with
// a run, and says why. Empty for a run, whose report says it.
std::string unreadableJournalReason(const RunError& error, bool planned);

}  // namespace talmor
