#include "files/dry_run_changes.h"

#include <algorithm>
#include <cerrno>

#include "files/directory_names.h"
#include "files/file_locks.h"
#include "files/held_locks.h"
#include "files/path_completion.h"
#include "files/sauce_record.h"

namespace talmor {

DryRunChanges::DryRunChanges(DirectoryNames& names, PlannedChanges& plan)
    : names_(names), system_(names.system()), plan_(plan) {}

unsigned DryRunChanges::writeAccess() const { return open_flag::readOnly; }

DirectoryLock::Outcome DryRunChanges::lockDirectory(DirectoryLock& lock, int directory,
                                                    std::chrono::milliseconds limit,
                                                    std::chrono::milliseconds pause) {
  return lock.acquire(directory, names_.trustedUser(), limit, pause, true);
}

int DryRunChanges::holdForReading(int fd, const FileStatus& info) {
  LockNote note;
  const int error =
      lookForLocks(system_, fd, info, false, names_.trustedUser(), note.lock, note.flocksUnknown);
  noteLocks(fd, std::move(note));
  return error;
}

int DryRunChanges::holdForWriting(int fd, const FileStatus& info) {
  LockNote note;
  const int error =
      lookForLocks(system_, fd, info, true, names_.trustedUser(), note.lock, note.flocksUnknown);
  noteLocks(fd, std::move(note));
  return error;
}

void DryRunChanges::holdForDeleting(HeldLocks& locks) {
  locks.lookOnly();
  locks.actFor(names_.trustedUser());
}

// The two vectors are paired by index: the origin at i belongs to the completed path at i. Null
// means that no planned rollback covers the path.
const AppendOrigin* DryRunChanges::plannedOrigin(const std::string& path) const {
  for (std::size_t i = 0; i < plannedPaths_.size(); ++i) {
    if (plannedPaths_[i] == path) return &plannedOrigins_[i];
  }
  return nullptr;
}

void DryRunChanges::appendsStart(const std::string& path, bool created, const AppendPoint& point,
                                 const AppendOrigin* origin) {
  PlannedAppend& append = plan_.appends.emplace_back();
  append.path = path;
  append.created = created;
  append.length = point.length;
  append.start = point.writeAt;
  append.beforeSauce = !point.trailer.empty();
  if (append.beforeSauce) {
    // The trailer is the file's end: the byte 26 when there is one, the comment block when
    // there is one, and the record.
    append.sauceStart = point.length - static_cast<FileOffset>(sauceRecordLength);
    append.overMark = point.trailer.front() == '\x1a';
    append.sauceComments = point.trailer.size() > sauceRecordLength + (append.overMark ? 1u : 0u);
  }
  append.sauceCountsLines = sauceCountsLines(point.trailer);
  append.putBack = !created && origin != nullptr && plan_.rollback &&
                   std::any_of(plan_.rollback->origins.begin(), plan_.rollback->origins.end(),
                               [&](const AppendOrigin& put) { return put.name == origin->name; });
}

void DryRunChanges::appendsLeft() {
  if (!plan_.appends.empty()) plan_.appends.back().alreadyWritten = true;
}

// Needs an earlier appendsStart, since back() on an empty list is undefined. Returning the full
// count shows the caller a complete write, leaving no remainder to retry.
std::int64_t DryRunChanges::writeLines(int, const char* bytes, std::size_t count, FileOffset) {
  plan_.appends.back().bytes.append(bytes, count);
  return static_cast<std::int64_t>(count);
}

int DryRunChanges::close(int fd) {
  if (fd >= 0) system_.close(fd);
  return 0;
}

int DryRunChanges::removeJournal(const std::string& path, bool appendsKept) {
  plan_.rollback = PlannedRollback{lastPartOf(path), true, appendsKept, {}};
  return 0;
}

int DryRunChanges::rollBack(const std::string& currentDirectory, const std::string& path,
                            const std::vector<AppendOrigin>& origins, std::vector<int>& fds,
                            bool& putBack, bool& whileReading) {
  putBack = false;
  std::vector<AppendOrigin> changed;  // the files whose bytes a run puts back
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
      same = created.size == 0;
    }
    if (error != 0) {
      closeFiles(system_, fds);
      whileReading = true;
      return error;
    }
    if (!same) changed.push_back(origin);
  }
  closeFiles(system_, fds);
  putBack = !changed.empty();
  // The appends planned after it start from the files as the rollback leaves them.
  plan_.rollback = PlannedRollback{lastPartOf(path), !putBack, false, std::move(changed)};
  plannedOrigins_ = origins;
  for (const AppendOrigin& origin : origins) {
    plannedPaths_.push_back(completePath(names_, currentDirectory, origin.name, false));
  }
  return 0;
}

void DryRunChanges::directorySearched(const std::string& directory,
                                      const std::vector<std::string>& names) {
  plan_.searchedDirectory = directory;
  plan_.directoryNames.clear();
  for (const std::string& name : names) {
    // A deletion blanks a name in the list and keeps its position, so blanks are no entries to
    // show.
    if (!name.empty()) plan_.directoryNames.push_back(name);
  }
}

int DryRunChanges::deleteFile(int, const std::string&, std::size_t, const std::string& name,
                              const std::string& pattern) {
  // With the name kept and 0 returned, PatternDeletion goes on to the next match, and a file
  // matching two patterns can be listed under both.
  plan_.deletions.push_back({name, pattern, true, {}});  // the name stays: nothing was deleted
  return 0;
}

void DryRunChanges::leftInPlace(const std::string& name, const std::string& pattern,
                                std::string why) {
  plan_.deletions.push_back({name, pattern, false, std::move(why)});
}

int DryRunChanges::replaceWhole(const ReplacedFile& file, const FileContents&) {
  plan_.replaced.push_back({file.shown, file.why});
  return 0;
}

int DryRunChanges::recordMonth(const std::string&, std::string_view gameCode, HandledMonth month) {
  plan_.recordName = monthRecordName(gameCode);
  plan_.recordedMonth = monthText(month);
  return 0;
}

}  // namespace talmor
