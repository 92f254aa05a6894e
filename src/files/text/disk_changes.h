// What a run changes on the disk: the one narrow interface every change of the file layer and
// the stages goes through. RealDiskChanges makes the changes; DryRunChanges
// (dry_run_changes.h) makes the same ones in its listing instead, so that no code above it
// asks whether it is making them. Each operation is one change, computed alike for both: only
// whether the bytes reach the disk differs. How files are held and locked is not a change:
// see file_holds.h.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/journal/month_record.h"
#include "files/journal/replaced_file.h"
#include "files/journal/rollback_journal.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
struct JournalFile;

// What the record of the month becomes (recordMonth).
struct MonthRecordChange {
  enum class Kind {
    Handled,       // `month` handled (writeMonthRecord)
    ResetPending,  // `month` written into the bulletins, its reset to come
    PutBack,       // as `before` was read (putBackMonthRecord); a missing one is removed
  };
  Kind kind = Kind::Handled;
  HandledMonth month{};
  MonthRecord before{};
};

// How a rollback journal ends (endJournal).
enum class JournalEnd {
  Kept,      // the run's own, its appends made: it goes
  // The same once the record of the month that makes it stale is on stable storage: it goes
  // without a sync of its own.
  KeptByRecord,
  Undone,    // the run's own, its appends taken back first
  Found,     // a journal of a run that was cut off: its files put back first
  Stale,     // a journal found torn or stale: it only goes
  Outdated,  // a journal found whose run kept its appends: it only goes
};

class DiskChanges {
 public:
  virtual ~DiskChanges() = default;

  // Whether the changes are only listed, for the words the console uses about them ("would
  // not be deleted" rather than "was not deleted") and nothing else.
  bool planned() const { return planned_; }

  // A missing file `path` created for appends, 0644 less the umask, exclusively: its
  // descriptor, -1 with errno set, or noFile when it is only listed.
  static constexpr int noFile = -2;
  virtual int create(const std::string& path) = 0;

  // The appends held for a file of the journal (AppendJournal::hold): its new lines and then
  // its trailer written at its append point, and the file put on stable storage. A file with
  // nothing held is not written: it already ends with what would be appended. 0, or the errno
  // of the failure (ENOSPC for a write that took nothing).
  virtual int writeAndSync(const JournalFile& file) = 0;

  // The rollback journal `bytes` written as the new file `path` (writeJournal in
  // rollback_journal.h), it and its directory on stable storage: 0 with `fd` its descriptor
  // (none when only listed), or the errno of the failure.
  virtual int writeJournal(const std::string& path, const std::string& bytes,
                           FileDescriptor& fd) = 0;

  // The journal `path` ends as `end` says; for Undone and Found, the files of `origins`, open
  // as `fds` (see rollBack in rollback_journal.h), in `currentDirectory`, are put back first,
  // and `putBack` tells whether any byte changed. `fds` stay the caller's. 0, or the
  // errno of the failure, a failure of reading the files when `whileReading`, else of writing.
  virtual int endJournal(const std::string& currentDirectory, const std::string& path,
                         JournalEnd end, const std::vector<AppendOrigin>& origins,
                         const std::vector<int>& fds, bool& putBack, bool& whileReading) = 0;

  // The data file `name`, at `position` of the names of `directory`, open as `directoryFd`,
  // deleted as a match of `pattern`: 0, or the errno of the failure.
  virtual int deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                         const std::string& name, const std::string& pattern) = 0;

  // The directory at the absolute `path` to stable storage: 0, or the errno of the failure.
  virtual int syncDirectory(const std::string& path) = 0;

  // The record of the month of `gameCode` in `directory` changed as `change` says, atomically
  // (writeMonthRecord, putBackMonthRecord): 0, or the errno of the failure.
  virtual int recordMonth(const std::string& directory, std::string_view gameCode,
                          const MonthRecordChange& change) = 0;

  // The file `file` written whole as `contents` gives it (replaceFile): 0, or the errno of the
  // failure. Only a change made on the disk asks `contents` for its bytes.
  virtual int replaceWhole(const ReplacedFile& file, const FileContents& contents) = 0;

 protected:
  explicit DiskChanges(bool planned) : planned_(planned) {}

 private:
  bool planned_;
};

// The changes made on the disk, through the names' system calls; the names are told of the
// files made and removed.
class RealDiskChanges final : public DiskChanges {
 public:
  explicit RealDiskChanges(DirectoryNames& names);

  int create(const std::string& path) override;
  int writeAndSync(const JournalFile& file) override;
  int writeJournal(const std::string& path, const std::string& bytes, FileDescriptor& fd) override;
  int endJournal(const std::string& currentDirectory, const std::string& path, JournalEnd end,
                 const std::vector<AppendOrigin>& origins, const std::vector<int>& fds,
                 bool& putBack, bool& whileReading) override;
  int deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                 const std::string& name, const std::string& pattern) override;
  int syncDirectory(const std::string& path) override;
  int recordMonth(const std::string& directory, std::string_view gameCode,
                  const MonthRecordChange& change) override;
  int replaceWhole(const ReplacedFile& file, const FileContents& contents) override;

 private:
  DirectoryNames& names_;
  SystemCalls& system_;
};

}  // namespace talmor
