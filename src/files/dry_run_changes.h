// The changes of a dry run: nothing is created, written, deleted or locked; what a run would
// change is written down in a PlannedChanges instead, as a run would meet it. Files to be
// written are opened for reading only, and other programs' locks are looked for without
// taking any (lookForLocks), so that the plan meets the refusals a run meets.
#pragma once

#include <string>
#include <vector>

#include "files/disk_changes.h"
#include "files/planned_changes.h"

namespace talmor {

class DryRunChanges final : public DiskChanges {
 public:
  DryRunChanges(DirectoryNames& names, PlannedChanges& plan);

  bool planned() const override { return true; }
  unsigned writeAccess() const override;
  // Shared with other dry runs, never beside a run.
  DirectoryLock::Outcome lockDirectory(DirectoryLock& lock, int directory,
                                       std::chrono::milliseconds limit,
                                       std::chrono::milliseconds pause) override;
  int holdForReading(int fd, const FileStatus& info) override;
  int holdForWriting(int fd, const FileStatus& info) override;
  void holdForDeleting(HeldLocks& locks) override;
  // After a planned rollback (rollBack), the files as it would leave them.
  const AppendOrigin* plannedOrigin(const std::string& path) const override;
  int create(const std::string&) override { return noFile; }
  void removeCreated(const std::string&) override {}
  // Each file's appends are a PlannedAppend, its lines the bytes it holds.
  void appendsStart(const std::string& path, bool created, const AppendPoint& point,
                    const AppendOrigin* origin) override;
  void appendsLeft() override;
  std::int64_t writeLines(int fd, const char* bytes, std::size_t count, FileOffset offset) override;
  std::int64_t writeTrailer(int, const char*, std::size_t count, FileOffset) override {
    return static_cast<std::int64_t>(count);  // the plan says how a run changes the trailer
  }
  int sync(int) override { return 0; }
  int close(int fd) override;  // a file that was only read: let go
  int syncDirectory(const std::string&) override { return 0; }
  // Nothing changes, so there is nothing to take back.
  void beginAppends(const std::vector<std::string_view>&, const std::string&,
                    std::string_view) override {}
  void keepAppends(const std::string&, bool) override {}
  void undoAppends() override {}
  bool appendsUnderWay() const override { return false; }
  JournalFile* journalFile(const std::string&) override { return nullptr; }
  void holdAppends(std::size_t, FileOffset, std::string, std::string) override {}
  void writeAppends(const std::string&) override {}
  // The plan's rollback: the journal only removed, or the files put back whose bytes would
  // change (fileHoldsOrigin), and only those.
  int removeJournal(const std::string& path, bool appendsKept) override;
  int rollBack(const std::string& currentDirectory, const std::string& path,
               const std::vector<AppendOrigin>& origins, std::vector<int>& fds, bool& putBack,
               bool& whileReading) override;
  void directorySearched(const std::string& directory,
                         const std::vector<std::string>& names) override;
  int deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                 const std::string& name, const std::string& pattern) override;
  void leftInPlace(const std::string& name, const std::string& pattern, std::string why) override;
  int recordMonth(const std::string& directory, std::string_view gameCode,
                  HandledMonth month) override;
  int markResetPending(const std::string&, std::string_view, HandledMonth) override { return 0; }
  int putBackRecord(const std::string&, std::string_view, const MonthRecord&) override { return 0; }
  // Written down as the plan's replaced file.
  int replaceWhole(const ReplacedFile& file, const FileContents& contents) override;

 private:
  DirectoryNames& names_;
  SystemCalls& system_;
  PlannedChanges& plan_;
  // The files as the planned rollback would leave them.
  std::vector<std::string> plannedPaths_;
  std::vector<AppendOrigin> plannedOrigins_;
};

}  // namespace talmor
