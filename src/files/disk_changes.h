// What a run changes on the disk, and how it holds the files it reads and writes: the one
// interface the file layer and the stages go through for every change. RealDiskChanges makes
// the changes; DryRunChanges (dry_run_changes.h) only writes down what they would be, so that
// no code above it asks whether it is making them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/append_journal.h"
#include "files/directory_lock.h"
#include "files/file_locks.h"
#include "files/month_record.h"
#include "files/replaced_file.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class HeldLocks;
struct AppendOrigin;
struct AppendPoint;

class DiskChanges {
 public:
  virtual ~DiskChanges() = default;

  // Whether the changes are only planned, for the words the console uses about them ("would
  // not be deleted" rather than "was not deleted") and nothing else.
  virtual bool planned() const = 0;

  // How files are held. The access a file to be written is opened with (open_flag::readWrite;
  // readOnly when nothing is written, so that it still meets the refusals a run meets).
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
  // Makes `locks` look for the locks on files to be deleted as these changes need them.
  virtual void holdForDeleting(HeldLocks& locks) = 0;
  // What the run met of another program's lock on the file open as `fd`, held since: a lock
  // that does not count (see file_locks.h), or, for a look only, flocks it cannot tell
  // (lookForLocks). Given once; empty when there was nothing to say.
  struct LockNote {
    UnhonouredLock lock;
    bool flocksUnknown = false;
  };
  LockNote takeLockNote(int fd);

  // The files as the changes see them: the origin a rollback still to be made puts the file
  // `path` back to (see findAppendPoint), or none.
  virtual const AppendOrigin* plannedOrigin(const std::string& path) const = 0;

  // Appends. create: a missing file `path` to be appended to, created 0644 less the umask:
  // its descriptor, -1 with errno set, or noFile when it is not made (its lines are kept all
  // the same).
  static constexpr int noFile = -2;
  virtual int create(const std::string& path) = 0;
  // A file created for appends that failed is removed again.
  virtual void removeCreated(const std::string& path) = 0;
  // The appends to `path` (`created` for them) start at `point`; `origin` is its
  // plannedOrigin.
  virtual void appendsStart(const std::string& path, bool created, const AppendPoint& point,
                            const AppendOrigin* origin) = 0;
  // The file last started is left as it is: it already ends with what would be appended.
  virtual void appendsLeft() = 0;
  // The new lines' bytes, and the trailer behind them, written at `offset` of the file open
  // as `fd`, as writeAt (system_calls.h) writes them: the count written, or -1 with errno.
  virtual std::int64_t writeLines(int fd, const char* bytes, std::size_t count,
                                  FileOffset offset) = 0;
  virtual std::int64_t writeTrailer(int fd, const char* bytes, std::size_t count,
                                    FileOffset offset) = 0;
  // The file open as `fd` to stable storage, and closed: 0, or -1 with errno set.
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  // The directory at the absolute `path` to stable storage: 0, or the errno of the failure.
  virtual int syncDirectory(const std::string& path) = 0;

  // The appends to the files `names` as one change (AppendJournal::begin, keep and undo),
  // their relative names taken from `currentDirectory`, under the record `recordStamp`;
  // undoAppends never fails.
  virtual void beginAppends(const std::vector<std::string_view>& names,
                            const std::string& currentDirectory, std::string_view recordStamp) = 0;
  virtual void keepAppends(const std::string& currentDirectory, bool recordReplaced) = 0;
  virtual void undoAppends() = 0;
  // Whether such a change is under way, and its file `path` when it is one of its files.
  virtual bool appendsUnderWay() const = 0;
  virtual JournalFile* journalFile(const std::string& path) = 0;
  // The appends to journal file `index` (AppendJournal::hold), and their writing
  // (AppendJournal::write): after it the files are on stable storage, the journal not yet
  // removed.
  virtual void holdAppends(std::size_t index, FileOffset writeAt, std::string lines,
                           std::string trailer) = 0;
  virtual void writeAppends(const std::string& currentDirectory) = 0;

  // The rollback of a journal a run left behind. removeJournal: the journal `path` goes, for
  // nothing is put back (`appendsKept`: the run that wrote it kept its appends, see
  // Recovery::OutdatedJournalRemoved); 0, or the errno of the failure. rollBack: the files of
  // `origins`, open as `fds` (see rollBack in rollback_journal.h), are put back and the journal
  // goes; `putBack` tells whether any byte changed; the files are closed (closeFiles) either way.
  // 0, or the errno of the failure, a failure of reading the files when `whileReading`, else
  // of writing them. `currentDirectory` is where the names of `origins` lie.
  virtual int removeJournal(const std::string& path, bool appendsKept) = 0;
  virtual int rollBack(const std::string& currentDirectory, const std::string& path,
                       const std::vector<AppendOrigin>& origins, std::vector<int>& fds,
                       bool& putBack, bool& whileReading) = 0;

  // Deletions. The names of `directory`, searched for the files to delete; the file `name`,
  // at `position` of them, deleted through the directory open as `directoryFd` as a match of
  // `pattern` (0, or the errno of the failure); a match of `pattern` left in place, and why.
  virtual void directorySearched(const std::string& directory,
                                 const std::vector<std::string>& names) = 0;
  virtual int deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                         const std::string& name, const std::string& pattern) = 0;
  virtual void leftInPlace(const std::string& name, const std::string& pattern,
                           std::string why) = 0;

  // The month handled (writeMonthRecord): 0, or the errno of the failure.
  virtual int recordMonth(const std::string& directory, std::string_view gameCode,
                          HandledMonth month) = 0;
  // The month written into the bulletins, its reset still to come (writeMonthRecord with
  // resetPending): 0, or the errno of the failure. Not planned: a dry run lists the record
  // the reset ends with.
  virtual int markResetPending(const std::string& directory, std::string_view gameCode,
                               HandledMonth month) = 0;
  // The record put back as `before` was (putBackMonthRecord): 0, or the errno of the failure.
  virtual int putBackRecord(const std::string& directory, std::string_view gameCode,
                            const MonthRecord& before) = 0;

  // The file `file` written whole as `contents` gives it (replaceFile): 0, or the errno of the
  // failure. A dry run does not ask `contents` for its bytes.
  virtual int replaceWhole(const ReplacedFile& file, const FileContents& contents) = 0;

 protected:
  // Keeps what was met of the locks on the file open as `fd`, for takeLockNote.
  void noteLocks(int fd, LockNote note);

 private:
  std::vector<std::pair<int, LockNote>> lockNotes_;
};

// Closes each descriptor of `fds` that is open, unchecked (none was written through, or it is
// on stable storage already), and marks it closed.
void closeFiles(SystemCalls& system, std::vector<int>& fds);

// The changes made on the disk, through the names' system calls.
class RealDiskChanges final : public DiskChanges {
 public:
  explicit RealDiskChanges(DirectoryNames& names);

  bool planned() const override { return false; }
  unsigned writeAccess() const override;
  DirectoryLock::Outcome lockDirectory(DirectoryLock& lock, int directory,
                                       std::chrono::milliseconds limit,
                                       std::chrono::milliseconds pause) override;
  int holdForReading(int fd, const FileStatus& info) override;
  int holdForWriting(int fd, const FileStatus& info) override;
  void holdForDeleting(HeldLocks& locks) override;
  const AppendOrigin* plannedOrigin(const std::string&) const override { return nullptr; }
  int create(const std::string& path) override;
  void removeCreated(const std::string& path) override;
  void appendsStart(const std::string&, bool, const AppendPoint&, const AppendOrigin*) override {}
  void appendsLeft() override {}
  std::int64_t writeLines(int fd, const char* bytes, std::size_t count, FileOffset offset) override;
  std::int64_t writeTrailer(int fd, const char* bytes, std::size_t count,
                            FileOffset offset) override;
  int sync(int fd) override;
  int close(int fd) override;
  int syncDirectory(const std::string& path) override;
  void beginAppends(const std::vector<std::string_view>& names, const std::string& currentDirectory,
                    std::string_view recordStamp) override;
  void keepAppends(const std::string& currentDirectory, bool recordReplaced) override;
  void undoAppends() override;
  bool appendsUnderWay() const override { return journal_.underWay(); }
  JournalFile* journalFile(const std::string& path) override { return journal_.file(path); }
  void holdAppends(std::size_t index, FileOffset writeAt, std::string lines,
                   std::string trailer) override;
  void writeAppends(const std::string& currentDirectory) override;
  int removeJournal(const std::string& path, bool appendsKept) override;
  int rollBack(const std::string& currentDirectory, const std::string& path,
               const std::vector<AppendOrigin>& origins, std::vector<int>& fds, bool& putBack,
               bool& whileReading) override;
  void directorySearched(const std::string&, const std::vector<std::string>&) override {}
  int deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                 const std::string& name, const std::string& pattern) override;
  void leftInPlace(const std::string&, const std::string&, std::string) override {}
  int recordMonth(const std::string& directory, std::string_view gameCode,
                  HandledMonth month) override;
  int markResetPending(const std::string& directory, std::string_view gameCode,
                       HandledMonth month) override;
  int putBackRecord(const std::string& directory, std::string_view gameCode,
                    const MonthRecord& before) override;
  int replaceWhole(const ReplacedFile& file, const FileContents& contents) override;

 private:
  DirectoryNames& names_;
  SystemCalls& system_;
  AppendJournal journal_;
};

}  // namespace talmor
