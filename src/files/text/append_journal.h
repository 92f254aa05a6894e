// The appends to a group of files as one change: begun by writing the rollback journal, kept
// by removing it, undone by putting every file back. It is the one way files are appended to:
// a run and a dry run go through the same steps, and only the changes (disk_changes.h) they
// are given make them on the disk or list them. It holds files through its FileHolds and never
// calls back into whoever owns it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "files/journal/rollback_journal.h"
#include "files/text/append_point.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class DiskChanges;
class FileHolds;

// A file of the append journal, open and held from begin to the journal's end; or a file
// appended to alone, outside any journal, from open to finish.
struct JournalFile {
  std::string path;
  std::string shownName;  // as the appends name it, for the failures raised
  FileDescriptor fd;      // none while a file that did not exist is not created yet
  bool created = false;
  bool alone = false;   // appended to alone: its lines are written as they come
  bool opened = false;  // opened for appends since begin
  bool left = false;    // and left as it was (leave)
  AppendOrigin origin;
  // The append point found when the file was opened, good until the file is written.
  std::optional<AppendPoint> point;
  std::size_t index = 0;  // its origin's, in the journal
  // The lines put since the file was last opened, not yet held.
  std::string pending;
  // What the appends write to it (finish), at `writeAt`: the new lines and the trailer behind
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
  // The files are opened and held through `holds`, and changed through `changes`.
  AppendJournal(DirectoryNames& names, DiskChanges& changes, FileHolds& holds);
  // Lets the files of a journal still running go without putting them back: its journal is
  // left for the next run.
  ~AppendJournal();
  AppendJournal(const AppendJournal&) = delete;
  AppendJournal& operator=(const AppendJournal&) = delete;

  // The appends to the files `names` (completed from `currentDirectory` like
  // TextFiles::openForAppending's) from here to keep are one change, which undo, or the next
  // run after a kill or a power cut (recoverAppends), takes back whole. A journal still
  // running is undone first. Each of the files that exists is opened and held against other
  // programs now, as open does, and stays open and held until keep or undo; nothing is written
  // yet: the appends are held (finish) until write. Fails as open does; nothing is held then.
  // The journal names `recordStamp`, the record of the month as it stands (recordStamp in
  // month_record.h), so that it is known for stale once the record is replaced.
  void begin(const std::vector<std::string_view>& names, const std::string& currentDirectory,
             std::string_view recordStamp);

  // Whether a journal is running, and its file `path` when that is one of them (with no
  // descriptor while a missing file is not created yet).
  bool underWay() const { return files_.has_value(); }
  JournalFile* file(const std::string& path);

  // The file `path` opened for appends, its append point found (`point`): the journal's own
  // file when it is one of them; else a file appended to alone, which is opened here, created
  // at once when it is missing (0644 less the umask, through the changes), and held for
  // writing. A file alone fails as TextFiles::openForAppending says; a file alone still open is
  // let go first. `shownName` names it in the failures raised. A file alone is written through
  // the system calls, as its lines come, and so only by a run: a dry run appends in a journal,
  // whose files the changes write (a file alone that it opens, only for reading, refuses every
  // write).
  JournalFile& open(const std::string& path, std::string_view shownName);
  // `count` bytes of new lines for the file opened, at `at`: a file of the journal keeps them
  // until finish; a file alone has them written now (writeAt, system_calls.h). The count taken,
  // or -1 with errno set.
  std::int64_t put(JournalFile& file, const char* bytes, std::size_t count, FileOffset at);
  // The lines put since the file was opened at `start` end at `end`, and `trailer` follows
  // them. A file of the journal holds them all for write (when there is anything to hold); a
  // file alone has its trailer written, is put on stable storage and closed, and its directory
  // synced when it was created: a failure of any of these is raised, the file closed.
  void finish(JournalFile& file, FileOffset start, FileOffset end, std::string trailer);
  // The file opened is left unchanged: a file alone is closed, one of the journal is kept
  // open and, when nothing else is put to it, left as it is.
  void leave(JournalFile& file);
  // The file opened is let go without finish: a file alone is closed unwritten.
  void drop(JournalFile& file);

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
  void openAlone(const std::string& path);
  void closeAlone();
  void letGo();

  DirectoryNames& names_;
  SystemCalls& system_;
  DiskChanges& changes_;
  FileHolds& holds_;
  std::optional<std::vector<JournalFile>> files_;
  std::optional<JournalFile> alone_;
  std::string path_;
  bool written_ = false;
  FileDescriptor fd_{system_};  // the journal's, open for its records while it is written
  std::string stamp_;  // the record it names
  // For the failures raised: what begin is at.
  std::pair<FileAction, std::string> subject_{FileAction::Append, {}};
};

}  // namespace talmor
