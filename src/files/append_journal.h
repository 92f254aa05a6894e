// The appends to a group of files as one change: begun by writing the rollback journal, kept
// by removing it, undone by putting every file back. A part of the changes a run makes
// (RealDiskChanges); a dry run changes nothing, so it has nothing to take back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "files/append_point.h"
#include "files/rollback_journal.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class DiskChanges;

// A file of the append journal: open and locked from begin to the journal's end.
struct JournalFile {
  std::string path;
  std::string shownName;  // as the appends name it, for the failures raised
  int fd = -1;            // -1 while a file that did not exist is not created yet
  bool created = false;
  AppendOrigin origin;
  // The append point found when the file was opened, good until the file is written.
  std::optional<AppendPoint> point;
  std::size_t index = 0;  // its origin's, in the journal
  // What the appends write to it (hold), at `writeAt`: the new lines and the trailer behind
  // them; `written` once any of it may have reached the file.
  bool held = false;
  FileOffset writeAt = 0;
  std::string lines;
  std::string trailer;
  bool written = false;
};

// The journal's path in `currentDirectory`, completed as a pattern would be, so that its last
// part is not looked up: the program always spells its journal the same way.
std::string journalPath(DirectoryNames& names, const std::string& currentDirectory);

// The journal `journal` and the files of `origins` it removed are gone: the names must not
// show them any more.
void forgetRolledBack(DirectoryNames& names, const std::string& journal,
                      const std::vector<AppendOrigin>& origins);

class AppendJournal {
 public:
  // The files are held for writing through `changes`.
  AppendJournal(DirectoryNames& names, DiskChanges& changes);
  // Lets the files of a journal still running go without putting them back: its journal is
  // left for the next run.
  ~AppendJournal() { letGo(); }
  AppendJournal(const AppendJournal&) = delete;
  AppendJournal& operator=(const AppendJournal&) = delete;

  // The appends to the files `names` (completed from `currentDirectory` like
  // TextFiles::openForAppending's) from here to keep are one change, which undo, or the next
  // run after a kill or a power cut (recoverAppends), takes back whole. A journal still
  // running is undone first. Each of the files that exists is opened and locked against
  // other programs now, as openForAppending does, and stays open and locked until keep or
  // undo; nothing is written yet: the appends are held (hold) until write. Fails as
  // openForAppending does; nothing is held then. The journal names `recordStamp`, the record
  // of the month as it stands (recordStamp in month_record.h), so that it is known for stale
  // once the record is replaced.
  void begin(const std::vector<std::string_view>& names, const std::string& currentDirectory,
             std::string_view recordStamp);

  // Whether a journal is running, and its file `path` when that is one of them (with no
  // descriptor while a missing file is not created yet).
  bool underWay() const { return files_.has_value(); }
  JournalFile* file(const std::string& path);

  // The appends to the file of origin `index`: `lines` at `writeAt`, then `trailer`.
  void hold(std::size_t index, FileOffset writeAt, std::string lines, std::string trailer);

  // Makes the appends held: the rollback journal, what each file is before the change and the
  // length the appends make it, is written once in the current directory and put on stable
  // storage with the directory; then the missing files are created (exclusively: one that
  // appeared meanwhile fails as a create), and every file is written and put on stable
  // storage, and the directory too when a file was created. When that fails, the appends are
  // undone and the failure is raised, its subject in `currentDirectory`. Once only.
  void write(const std::string& currentDirectory);

  // The appends are made: they are written (write) if they are not yet, the journal is removed
  // and the directory put on stable storage, and the files are let go. With `recordReplaced`,
  // the record of the month the journal names has been replaced since, and is on stable
  // storage with its directory: the journal is stale by it (recoverAppends removes it and
  // puts nothing back), so its removal needs no sync of its own. When that fails, the appends
  // are undone and the failure is raised, its subject in `currentDirectory`.
  void keep(const std::string& currentDirectory, bool recordReplaced = false);

  // Takes back every append since begin: every file appended to gets back its length and the
  // bytes the appends overwrote, and a file created for them is removed; then the journal
  // goes. Never fails: what cannot be put back now stays in the journal for the next run.
  void undo();

 private:
  void openFiles(const std::vector<std::string_view>& names, const std::string& currentDirectory);
  void letGo();

  DirectoryNames& names_;
  SystemCalls& system_;
  DiskChanges& changes_;
  std::optional<std::vector<JournalFile>> files_;
  std::string path_;
  bool written_ = false;
  int fd_ = -1;        // the journal's, open for its records while it is written
  std::string stamp_;  // the record it names
  // For the failures raised: what begin is at.
  std::pair<FileAction, std::string> subject_{FileAction::Append, {}};
};

}  // namespace talmor
