// The changes of a dry run: each is made in a PlannedChanges instead of on the disk, as a run
// would make it. Nothing is created, written or deleted; the files it opens are only read
// (LookingHolds, file_holds.h).
#pragma once

#include <string>
#include <vector>

#include "files/journal/planned_changes.h"
#include "files/text/disk_changes.h"

namespace talmor {

class DryRunChanges final : public DiskChanges {
 public:
  DryRunChanges(DirectoryNames& names, PlannedChanges& plan);

  // Listed as a file the appends create.
  int create(const std::string& path) override;
  // Each file of the appends is a PlannedAppend, its new lines the bytes it holds; one the
  // appends left (AppendJournal::leave) is left as it is.
  int writeAndSync(const JournalFile& file) override;
  // The journal's bytes are the plan's.
  int writeJournal(const std::string& path, const std::string& bytes, FileDescriptor& fd) override;
  // The plan's rollback: the journal only removed, or the files put back whose bytes would
  // change (fileHoldsOrigin), and only those; the appends planned after it start from the
  // files as it leaves them. The run's own journal, undone, takes its appends out of the plan.
  int endJournal(const std::string& currentDirectory, const std::string& path, JournalEnd end,
                 const std::vector<AppendOrigin>& origins, const std::vector<int>& fds,
                 bool& putBack, bool& whileReading) override;
  int deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                 const std::string& name, const std::string& pattern) override;
  // Listed among the directories a run syncs.
  int syncDirectory(const std::string& path) override;
  // The record the run ends with, and the month marked pending on the way.
  int recordMonth(const std::string& directory, std::string_view gameCode,
                  const MonthRecordChange& change) override;
  // Listed as the plan's replaced file; its bytes are not made.
  int replaceWhole(const ReplacedFile& file, const FileContents& contents) override;

 private:
  DirectoryNames& names_;
  SystemCalls& system_;
  PlannedChanges& plan_;
};

}  // namespace talmor
