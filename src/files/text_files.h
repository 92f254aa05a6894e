// Sequential text files: the one file layer under every stage of the run. At most one file is
// open at a time; all reading and writing passes through a buffer of 512 bytes. Every failure
// is raised as a RunError.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"
#include "files/rollback_journal.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class SystemCalls;
struct PlannedChanges;

namespace detail {

inline constexpr std::size_t bufferSize = 512;

enum class Mode { Reading, Appending };

struct OpenFile {
  int fd = -1;
  Mode mode = Mode::Reading;
  std::string path;
  bool created = false;
  bool journaled = false;  // a file of the append journal, whose descriptor the journal keeps
  // Reading: the bytes of the buffer not yet taken, and whether the data has ended.
  std::size_t next = 0;
  std::size_t filled = 0;
  bool dataEnded = false;
  // Appending: the bytes of the buffer waiting to be written, where they go, and what follows
  // the new lines (a SAUCE trailer).
  std::size_t pending = 0;
  FileOffset writeAt = 0;
  std::string trailer;
  std::uint32_t linesWritten = 0;  // for the trailer's count of lines
  // A file of the append journal (its origin `journalIndex`) keeps its new lines in `held`
  // until it is closed: the journal then records the length they make it, before they go.
  std::size_t journalIndex = 0;
  std::string held;
  std::array<char, bufferSize> buffer{};
};

// Where the appends to a file go, and what they overwrite.
struct AppendPoint {
  FileOffset length = 0;
  FileOffset writeAt = 0;
  std::string replaced;  // the bytes from writeAt to the end
  std::string trailer;   // a SAUCE trailer among them, which goes behind the new lines
};

// A file of the append journal: open and locked from beginAppendJournal to the journal's end.
struct JournalFile {
  std::string path;
  int fd = -1;  // -1 while a file that did not exist is not created yet
  bool created = false;
  AppendOrigin origin;
  // The append point found when the file was opened, good until the file is written.
  std::optional<AppendPoint> point;
};

}  // namespace detail

class TextFiles {
 public:
  // Relative names are taken from `currentDirectory`, an absolute path (empty when unknown).
  // Names are looked up in `names`, whose system calls the files use, and the files this
  // creates or removes are told there.
  TextFiles(DirectoryNames& names, std::string currentDirectory);
  // The same with names of its own.
  TextFiles(SystemCalls& system, std::string currentDirectory);
  // Releases a file still open without writing its buffer, and the files of an append journal
  // still running without putting them back: its journal is left for the next run.
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // The absolute directory that relative names are taken from; empty when unknown.
  const std::string& currentDirectory() const { return currentDirectory_; }
  // The same as reasons and listings name it (see shownPath).
  std::string shownDirectory() const { return shownPath(currentDirectory_); }

  // Makes `path` the current directory: a relative path is taken from the current one, and
  // the process's own current directory changes too, as a start-up directory would. Fails
  // with "Path not found" when it cannot be entered; when the new directory's absolute path
  // cannot be learnt, the current directory becomes unknown. The directory is the door
  // directory from here on (see openDoorDirectory).
  void enterDirectory(const std::string& path);

  // Opens the current directory as the door directory (DirectoryNames::openDoor): every file
  // in it is then reached through that one descriptor, and a symbolic link in it is followed
  // only when it belongs to the run's user or to root, else refused as access denied. A
  // directory that cannot be opened is left to its paths. Once in a run.
  void openDoorDirectory();

  // Opens an existing regular file for reading. A missing file fails with "File not found", a
  // missing directory on the way with "Path not found", a directory or any other kind of file
  // (a FIFO, a device: never opened) or a link the run does not follow with "Path/File access
  // error", a file that another program holds a lock on (checkLocksForReading) with
  // "Permission denied".
  void openForReading(std::string_view name);

  // Opens a regular file for appending, creating it (0666 less the umask) when it is missing.
  // Writing starts at the first byte 26 among the last 128 bytes, which is overwritten, or at
  // the end; in a file that ends with a SAUCE record, in front of the record. A file with no
  // write permission bit at all is read-only: "Path/File access error", whoever runs this. The
  // file is locked for writing (lockForWriting) until it is closed; a file another program
  // holds any lock on fails with "Permission denied". A file of the append journal is the one
  // the journal holds open.
  void openForAppending(std::string_view name);

  // The next line of the file open for reading. A line ends at CR, LF or CR LF; the data ends
  // at the first byte 26 or the physical end; byte 0 is dropped. Fails with "Input past end of
  // file" when no character is left, and with "Illegal function call" for a line longer than
  // longestLine (texts.h).
  std::string readLine();
  // Whether the last openForReading failed because there is no such file, or no such
  // directory on its path; any other failure (a lock, a read error) means the file is there.
  bool lastOpenFoundNothing() const { return foundNothing_; }
  bool atEndOfData();

  // Writes the text's bytes unchanged and CR LF to the file open for appending.
  void writeLine(std::string_view text);

  // Closes every open file. A file that was appended to has its buffer written, is put on
  // stable storage and then closed; a failure of any of these is raised, the file closed.
  void closeAllFiles();

  // From here on nothing is created, written or deleted, and no lock is held: a file opened
  // for appending is only opened (for reading and writing, so that it meets the refusals a
  // run meets) and examined for other programs' locks, a missing one is not created, the
  // lines written to it are captured in `plan`, and no journal is written. Reading is as
  // usual. Other programs' locks are looked for without taking any (lookForLocks).
  void planOnly(PlannedChanges& plan) { plan_ = &plan; }

  // The appends to the files `names` (completed like openForAppending's) from here to
  // keepAppends are one change, which undoAppends, or the next run after a kill or a power cut
  // (recoverAppends), takes back whole. Each of the files that exists is opened and locked
  // against other programs now, as openForAppending does; then the rollback journal, what each
  // file is before the change, is written in the current directory and put on stable storage
  // with the directory; only then are the missing files created. The lines written to a file
  // of the journal are held until it is closed; the journal then records, synced, the length
  // they make the file, before the file's first new byte. The files stay open and locked
  // until keepAppends or undoAppends. Fails as openForAppending does, or as a write when the
  // journal cannot be written; nothing is changed or held then.
  void beginAppendJournal(const std::vector<std::string_view>& names);

  // Whether the line just before the append point of the file open for appending is `text`
  // byte for byte, as a line of its own: ended by CR LF, LF or CR (the line ends readLine
  // takes), and at the start of the file or after a line end.
  bool lineBeforeAppendPointIs(std::string_view text);

  // Closes the file open for appending without writing anything to it.
  void leaveUnchanged();

  // The appends are made: the journal is removed and the directory put on stable storage, and
  // the files are let go. When that fails, the appends are undone and the failure is raised.
  void keepAppends();

  // Takes back every append since beginAppendJournal: the open file is dropped unwritten,
  // every file appended to gets back its length and the bytes the appends overwrote, and a
  // file created for them is removed; then the journal goes. Never fails: what cannot be put
  // back now stays in the journal for the next run.
  void undoAppends();

  // What became of a rollback journal in the current directory, left by a run that did not end.
  enum class Recovery {
    NoJournal,
    TornJournalRemoved,   // cut short: the files were not changed yet
    StaleJournalRemoved,  // it no longer matches the files (see `why`)
    NothingChanged,       // it matched, and the files were as it says: it is removed
    RolledBack,           // bytes were put back, and it is removed
    ForeignJournal,       // not the run's own (see `why`): left untouched
    Refused,              // a file cannot be put back now (see `why`, `failure`): left
  };
  struct RecoveryOutcome {
    Recovery kind = Recovery::NoJournal;
    std::string why;                  // for a stale, foreign or refused one
    std::optional<RunError> failure;  // for a refused one: what an append would meet
  };
  // Takes back the appends to the files `names` of a run that did not end. Only the run's own
  // journal is acted on: a regular file of one link, belonging to the run's user (or root),
  // that nobody else can write. Its files must be the very files it was written for (their
  // device and inode; a file it created: a regular file of one link, the run's user's), with a
  // length the interrupted run could have left; else it is stale and removed. The files are
  // opened, checked and locked as openForAppending does before any is put back. A torn journal,
  // one of an earlier version or one that names any other file is removed. Fails as a write
  // does when putting back or removing fails; the journal is then left for another try. A
  // journal that cannot be read fails as a read does. When planning only, nothing is changed
  // and no file is locked: what a run would do is put in the plan, and the appends planned
  // after it start from the files as they would be put back.
  RecoveryOutcome recoverAppends(const std::vector<std::string_view>& names);

 private:
  using Mode = detail::Mode;
  using OpenFile = detail::OpenFile;
  using JournalFile = detail::JournalFile;

  bool fillBuffer();
  void bufferBytes(std::string_view bytes);
  void flushBuffer();
  void writeOut(const char* bytes, std::size_t count);
  void finishAppending();
  using AppendPoint = detail::AppendPoint;

  // `opened` is the status of `fd` that opening it has just taken, when it has.
  AppendPoint findAppendPoint(int fd, bool created, const FileStatus* opened = nullptr);
  const AppendOrigin* plannedOrigin(const std::string& path) const;
  std::int64_t readPutBack(int fd, char* buffer, std::size_t count, FileOffset offset);
  void startAppending(int fd, const std::string& path, bool created, const AppendPoint& point);
  void dropOpenFile();
  [[noreturn]] void failWrite(int error);
  std::string journalPath();
  void openJournalFiles(const std::vector<std::string_view>& names);
  void letJournalFilesGo();
  void forgetRolledBack(const std::string& journal, const std::vector<AppendOrigin>& origins);
  RecoveryOutcome removeStale(const std::string& journal, std::string why);

  std::unique_ptr<DirectoryNames> ownNames_;
  SystemCalls& system_;
  DirectoryNames& names_;
  std::string currentDirectory_;
  std::optional<OpenFile> open_;
  std::optional<std::vector<JournalFile>> journal_;
  std::string journalPath_;
  bool journalWritten_ = false;
  int journalFd_ = -1;        // the journal's, open for its records while it is written
  std::string journalBytes_;  // what it holds, its records left out
  FileOffset journalLength_ = 0;
  PlannedChanges* plan_ = nullptr;
  // For the failures raised: the name of the file open, or last open, as the run spelt it,
  // and what beginAppendJournal is at.
  std::string openName_;
  std::pair<FileAction, std::string> journalSubject_{FileAction::Append, {}};
  bool foundNothing_ = false;
  // A dry run's: the files as a rollback of the journal found would leave them, and the one
  // whose append point is being found.
  std::vector<std::string> plannedPaths_;
  std::vector<AppendOrigin> plannedOrigins_;
  const AppendOrigin* putBack_ = nullptr;
};

}  // namespace talmor
