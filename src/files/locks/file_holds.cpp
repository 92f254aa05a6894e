/*
 * Each hold fills a fresh note through the lock functions of file_locks.h, stores it under the
 * descriptor's number and hands back the error; the caller then collects the note with
 * takeLockNote. Both kinds of holds judge locks as the trusted user of the names, and the dry
 * run's kind also reads and fills the plan it was given.
 */
#include "files/locks/file_holds.h"

#include <utility>

#include "files/journal/planned_changes.h"
#include "files/locks/held_locks.h"
#include "files/paths/directory_names.h"

namespace talmor {

// The note is moved out and its entry erased, so a second call for the same descriptor gets an
// empty one. noteLocks keeps at most one entry per descriptor, so the first match is the only one.
FileHolds::LockNote FileHolds::takeLockNote(int fd) {
  for (auto it = lockNotes_.begin(); it != lockNotes_.end(); ++it) {
    if (it->first != fd) continue;
    LockNote note = std::move(it->second);
    lockNotes_.erase(it);
    return note;
  }
  return {};
}

// The old entry goes even when the new note is empty: descriptor numbers are reused, and a note
// left from a closed file 7 would otherwise be told of the next file opened as 7.
void FileHolds::noteLocks(int fd, LockNote note) {
  // What was kept for an earlier file of the same descriptor, never asked for, is not this one's.
  std::erase_if(lockNotes_, [&](const auto& kept) { return kept.first == fd; });
  if (!note.lock.words.empty() || note.flocksUnknown) lockNotes_.emplace_back(fd, std::move(note));
}

// lockForWriting sets a write record lock, which POSIX grants only through a descriptor open for
// writing.
unsigned LockingHolds::writeAccess() const { return open_flag::readWrite; }

DirectoryLock::Outcome LockingHolds::lockDirectory(DirectoryLock& lock, int directory,
                                                   std::chrono::milliseconds limit,
                                                   std::chrono::milliseconds pause) {
  return lock.acquire(directory, names_.trustedUser(), limit, pause, false);
}

int LockingHolds::holdForReading(int fd, const FileStatus& info) {
  LockNote note;
  const int error =
      checkLocksForReading(names_.system(), fd, info, names_.trustedUser(), note.lock);
  // Stored whatever the result: a lock that does not count gives 0, and only the note tells of it.
  noteLocks(fd, std::move(note));
  return error;
}

int LockingHolds::holdForWriting(int fd, const FileStatus& info) {
  LockNote note;
  const int error = lockForWriting(names_.system(), fd, info, names_.trustedUser(), note.lock);
  noteLocks(fd, std::move(note));
  return error;
}

void LockingHolds::holdForDeleting(HeldLocks& locks) { locks.actFor(names_.trustedUser()); }

unsigned LookingHolds::writeAccess() const { return open_flag::readOnly; }

DirectoryLock::Outcome LookingHolds::lockDirectory(DirectoryLock& lock, int directory,
                                                   std::chrono::milliseconds limit,
                                                   std::chrono::milliseconds pause) {
  return lock.acquire(directory, names_.trustedUser(), limit, pause, true);
}

int LookingHolds::holdForReading(int fd, const FileStatus& info) {
  LockNote note;
  const int error = lookForLocks(names_.system(), fd, info, false, names_.trustedUser(), note.lock,
                                 note.flocksUnknown);
  noteLocks(fd, std::move(note));
  return error;
}

int LookingHolds::holdForWriting(int fd, const FileStatus& info) {
  LockNote note;
  const int error = lookForLocks(names_.system(), fd, info, true, names_.trustedUser(), note.lock,
                                 note.flocksUnknown);
  noteLocks(fd, std::move(note));
  return error;
}

void LookingHolds::holdForDeleting(HeldLocks& locks) {
  locks.lookOnly();
  locks.actFor(names_.trustedUser());
}

// Paths are compared as exact strings, and the pointer leads into the plan, so it lasts no longer
// than the entry there.
const AppendOrigin* LookingHolds::plannedOrigin(const std::string& path) const {
  for (const auto& [seenPath, origin] : plan_.rolledBack) {
    if (seenPath == path) return &origin;
  }
  return nullptr;
}

// Each search replaces the names of the one before, while the plan's deletions are kept.
void LookingHolds::directorySearched(const std::string& directory,
                                     const std::vector<std::string>& names) {
  plan_.searchedDirectory = directory;
  plan_.directoryNames.clear();
  for (const std::string& name : names) {
    if (!name.empty()) plan_.directoryNames.push_back(name);
  }
}

void LookingHolds::leftInPlace(const std::string& name, const std::string& pattern,
                               std::string why) {
  plan_.deletions.push_back({name, pattern, false, std::move(why)});
}

}  // namespace talmor
