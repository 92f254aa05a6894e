/*
 * Carries out the disk-changing steps of an append run against a PlannedChanges, so that the
 * caller's own sequence of calls fills the plan. The calls build on each other: endJournal notes
 * in rolledBack the files a found journal covers, and a later writeAndSync looks there to tell
 * whether the file it appends to is first put back. Ending a journal as Undone empties what
 * earlier calls gathered for the appends. Only endJournal looks into files, so it alone can hand
 * back an errno.
 */
#include "files/text/dry_run_changes.h"

#include <algorithm>
#include <cerrno>

#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "files/text/append_journal.h"
#include "files/text/sauce_record.h"

namespace talmor {

DryRunChanges::DryRunChanges(DirectoryNames& names, PlannedChanges& plan)
    : DiskChanges(true), names_(names), system_(names.system()), plan_(plan) {}

int DryRunChanges::create(const std::string& path) {
  plan_.created.push_back(path);
  return noFile;
}

int DryRunChanges::writeAndSync(const JournalFile& file) {
  PlannedAppend& append = plan_.appends.emplace_back();
  append.path = file.path;
  // Still listed, but with its path and this flag alone: the other fields keep their defaults.
  if (file.left) {
    append.alreadyWritten = true;
    return 0;
  }
  const AppendOrigin& origin = file.origin;
  append.created = !origin.existed;
  append.length = origin.length;
  append.start = origin.start;
  // The bytes from the append point to the end, which the trailer is when there is one: the
  // byte 26 when there is one, the comment block when there is one, and the record.
  const std::string& before = origin.replaced;
  append.beforeSauce = !file.trailer.empty();
  if (append.beforeSauce) {
    // The record is the file's last part: in a file of 1000 bytes, a record of 128 starts at 872.
    append.sauceStart = origin.length - static_cast<FileOffset>(sauceRecordLength);
    // front() relies on `replaced` holding at least the record whenever there is a trailer.
    append.overMark = before.front() == '\x1a';
    // Whatever exceeds the record and its mark is comments: 129 bytes led by byte 26 have none,
    // while 198 (1 + 69 + 128) hold one comment line.
    append.sauceComments = before.size() > sauceRecordLength + (append.overMark ? 1u : 0u);
    append.sauceCountsLines = sauceCountsLines(before);
  }
  append.bytes = file.lines;
  // Its length is the one the planned rollback puts it back to.
  const auto seen = std::find_if(plan_.rolledBack.begin(), plan_.rolledBack.end(),
                                 [&](const auto& rolled) { return rolled.first == file.path; });
  // Being in rolledBack is not enough, as it also holds files that already have their old bytes;
  // rollback->origins has only those that change. The two are matched by the journal's own
  // spelling of the name.
  append.putBack =
      origin.existed && seen != plan_.rolledBack.end() && plan_.rollback &&
      std::any_of(plan_.rollback->origins.begin(), plan_.rollback->origins.end(),
                  [&](const AppendOrigin& put) { return put.name == seen->second.name; });
  return 0;
}

int DryRunChanges::writeJournal(const std::string&, const std::string& bytes, FileDescriptor& fd) {
  plan_.journal = bytes;
  fd.reset();
  return 0;
}

int DryRunChanges::endJournal(const std::string& currentDirectory, const std::string& path,
                              JournalEnd end, const std::vector<AppendOrigin>& origins,
                              const std::vector<int>& fds, bool& putBack, bool& whileReading) {
  putBack = false;
  whileReading = false;
  switch (end) {
    case JournalEnd::Kept:
    case JournalEnd::KeptByRecord:
      plan_.journalKept = true;
      return 0;
    case JournalEnd::Undone:
      // Only what belongs to the run's own appends goes; a rollback planned earlier stays in the
      // plan.
      plan_.appends.clear();
      plan_.created.clear();
      plan_.journal.clear();
      plan_.journalKept = false;
      return 0;
    case JournalEnd::Stale:
    case JournalEnd::Outdated:
      plan_.rollback = PlannedRollback{lastPartOf(path), true, end == JournalEnd::Outdated, {}};
      return 0;
    case JournalEnd::Found:
      break;
  }
  std::vector<AppendOrigin> changed;  // the files whose bytes a run puts back
  // `origins` and `fds` run in parallel: fds[i] is the open file of origins[i].
  for (std::size_t i = 0; i < origins.size(); ++i) {
    const AppendOrigin& origin = origins[i];
    if (fds[i] < 0) continue;  // gone: nothing to put back
    bool same = false;
    int error = 0;
    if (origin.existed) {
      error = fileHoldsOrigin(system_, fds[i], origin, same);
    } else {
      FileStatus created;
      error = system_.fstat(fds[i], created) == 0 ? 0 : errno;
      // A file that did not exist before has no old bytes to compare, so an empty one needs no
      // change and one of 5 bytes does.
      same = created.size == 0;
    }
    // Returns before the plan is touched, so a failed read leaves no partial rollback in it.
    if (error != 0) {
      whileReading = true;
      return error;
    }
    if (!same) changed.push_back(origin);
  }
  // Must be taken before `changed` is moved into the plan.
  putBack = !changed.empty();
  plan_.rollback = PlannedRollback{lastPartOf(path), !putBack, false, std::move(changed)};
  // Unchanged and missing files go in too, under their completed paths, which is how writeAndSync
  // finds them.
  for (const AppendOrigin& origin : origins) {
    plan_.rolledBack.emplace_back(completePath(names_, currentDirectory, origin.name, false),
                                  origin);
  }
  return 0;
}

int DryRunChanges::deleteFile(int, const std::string&, std::size_t, const std::string& name,
                              const std::string& pattern) {
  plan_.deletions.push_back({name, pattern, true, {}});  // the name stays: nothing was deleted
  return 0;
}

int DryRunChanges::syncDirectory(const std::string& path) {
  plan_.synced.push_back(path);
  return 0;
}

int DryRunChanges::recordMonth(const std::string&, std::string_view gameCode,
                               const MonthRecordChange& change) {
  switch (change.kind) {
    case MonthRecordChange::Kind::Handled:
      // pendingMonth is left as it is, so after a reset the plan holds both months.
      plan_.recordName = monthRecordName(gameCode);
      plan_.recordedMonth = monthText(change.month);
      break;
    case MonthRecordChange::Kind::ResetPending:
      plan_.pendingMonth = monthText(change.month);
      break;
    case MonthRecordChange::Kind::PutBack:
      plan_.pendingMonth.clear();
      // A record that was missing before is missing again, so the plan names none.
      if (change.before.state == MonthRecord::State::Missing) {
        plan_.recordName.clear();
        plan_.recordedMonth.clear();
      }
      break;
  }
  return 0;
}

int DryRunChanges::replaceWhole(const ReplacedFile& file, const FileContents&) {
  plan_.replaced.push_back({file.shown, file.why});
  return 0;
}

}  // namespace talmor
