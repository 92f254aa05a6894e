// How a run holds the door directory and the files it reads, writes and deletes, beside the
// changes it makes (disk_changes.h): holding a file changes nothing in it. A run locks them
// (LockingHolds); a dry run only looks for other programs' locks that would stand in its way
// (LookingHolds), and sees the files as the rollback it plans would leave them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "files/locks/directory_lock.h"
#include "files/locks/file_locks.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class HeldLocks;
struct AppendOrigin;
struct PlannedChanges;

class FileHolds {
 public:
  virtual ~FileHolds() = default;

  // The access a file to be written is opened with (open_flag::readWrite; readOnly when
  // nothing is written, so that it still meets the refusals a run meets).
  virtual unsigned writeAccess() const = 0;
  // The door directory's lock, on its lock file (DirectoryLock::acquire): exclusive, or shared
  // by dry runs.
  virtual DirectoryLock::Outcome lockDirectory(DirectoryLock& lock, int directory,
                                               std::chrono::milliseconds limit,
                                               std::chrono::milliseconds pause) = 0;
  // The file open as `fd`, whose status is `info`, is held for reading (checkLocksForReading)
  // or for writing (lockForWriting), or only looked at for other programs' locks that would
  // stand in the way (lookForLocks). 0, EAGAIN for such a lock, or the errno of a failed call.
  virtual int holdForReading(int fd, const FileStatus& info) = 0;
  virtual int holdForWriting(int fd, const FileStatus& info) = 0;
  // Makes `locks` look for the locks on files to be deleted as these holds need them.
  virtual void holdForDeleting(HeldLocks& locks) = 0;
  // The origin a rollback still to be made puts the file `path` back to (see
  // findAppendPoint): for a dry run, after the rollback it plans; else none.
  virtual const AppendOrigin* plannedOrigin(const std::string& path) const = 0;

  // What the deletions looked at: the names of the directory searched, and a match of
  // `pattern` left in place, and why. A dry run lists them; a run has said them already.
  virtual void directorySearched(const std::string& directory,
                                 const std::vector<std::string>& names) = 0;
  virtual void leftInPlace(const std::string& name, const std::string& pattern,
                           std::string why) = 0;

  // What the run met of another program's lock on the file open as `fd`, held since: a lock
  // that does not count (see file_locks.h), or, for a look only, flocks it cannot tell
  // (lookForLocks). Given once; empty when there was nothing to say.
  struct LockNote {
    UnhonouredLock lock;
    bool flocksUnknown = false;
  };
  LockNote takeLockNote(int fd);

 protected:
  // Keeps what was met of the locks on the file open as `fd`, for takeLockNote.
  void noteLocks(int fd, LockNote note);

 private:
  std::vector<std::pair<int, LockNote>> lockNotes_;
};

// A run's: the files are locked as the names' trusted user's.
class LockingHolds final : public FileHolds {
 public:
  explicit LockingHolds(DirectoryNames& names) : names_(names) {}

  unsigned writeAccess() const override;
  DirectoryLock::Outcome lockDirectory(DirectoryLock& lock, int directory,
                                       std::chrono::milliseconds limit,
                                       std::chrono::milliseconds pause) override;
  int holdForReading(int fd, const FileStatus& info) override;
  int holdForWriting(int fd, const FileStatus& info) override;
  void holdForDeleting(HeldLocks& locks) override;
  const AppendOrigin* plannedOrigin(const std::string&) const override { return nullptr; }
  void directorySearched(const std::string&, const std::vector<std::string>&) override {}
  void leftInPlace(const std::string&, const std::string&, std::string) override {}

 private:
  DirectoryNames& names_;
};

// A dry run's: files to be written are opened for reading only, locks are looked for without
// taking any, the directory's lock is shared with other dry runs, and the files are seen as
// the rollback of `plan` (DryRunChanges::rollBack) leaves them. What the deletions looked at
// goes into `plan`.
class LookingHolds final : public FileHolds {
 public:
  LookingHolds(DirectoryNames& names, PlannedChanges& plan) : names_(names), plan_(plan) {}

  unsigned writeAccess() const override;
  DirectoryLock::Outcome lockDirectory(DirectoryLock& lock, int directory,
                                       std::chrono::milliseconds limit,
                                       std::chrono::milliseconds pause) override;
  int holdForReading(int fd, const FileStatus& info) override;
  int holdForWriting(int fd, const FileStatus& info) override;
  void holdForDeleting(HeldLocks& locks) override;
  const AppendOrigin* plannedOrigin(const std::string& path) const override;
  void directorySearched(const std::string& directory,
                         const std::vector<std::string>& names) override;
  void leftInPlace(const std::string& name, const std::string& pattern, std::string why) override;

 private:
  DirectoryNames& names_;
  PlannedChanges& plan_;
};

}  // namespace talmor
