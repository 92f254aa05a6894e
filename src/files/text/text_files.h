// Sequential text files: the one file layer under every stage of the run. At most one file is
// open at a time; all reading and writing passes through a buffer of 512 bytes. Files are
// appended to through an AppendJournal (append_journal.h), what changes the disk goes through a
// DiskChanges (disk_changes.h) and how the files are held through a FileHolds (file_holds.h).
// Every failure is raised as a RunError.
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
#include "files/text/append_journal.h"
#include "files/text/append_point.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class DiskChanges;
class FileHolds;
class SystemCalls;

namespace detail {

inline constexpr std::size_t bufferSize = 512;

enum class Mode { Reading, Appending };

struct OpenFile {
  int fd = -1;  // the file's: `read` when reading, the journal's file's when appending
  FileDescriptor read;
  Mode mode = Mode::Reading;
  std::string path;
  // Reading: the bytes of the buffer not yet taken, and whether the data has ended.
  std::size_t next = 0;
  std::size_t filled = 0;
  bool dataEnded = false;
  // Appending: the journal's file (AppendJournal::open), the bytes of the buffer waiting to be
  // put to it, where the appends start and where the next bytes go, and what follows the new
  // lines (a SAUCE trailer).
  JournalFile* appended = nullptr;
  std::size_t pending = 0;
  FileOffset start = 0;
  FileOffset writeAt = 0;
  std::string trailer;
  std::uint32_t linesWritten = 0;  // for the trailer's count of lines
  std::array<char, bufferSize> buffer{};
};

}  // namespace detail

class TextFiles {
 public:
  // Relative names are taken from `currentDirectory`, an absolute path (empty when unknown).
  // Names are looked up in `names`, whose system calls the files use, and the files this
  // creates or removes are told there. Every change goes through `changes`, and files are held
  // through `holds`.
  TextFiles(DirectoryNames& names, DiskChanges& changes, FileHolds& holds,
            std::string currentDirectory);
  // The same with the changes made on the disk (RealDiskChanges), and the files locked
  // (LockingHolds), of its own.
  TextFiles(DirectoryNames& names, std::string currentDirectory);
  // The same with names, changes made on the disk and locks of its own.
  TextFiles(SystemCalls& system, std::string currentDirectory);
  // Releases a file still open without writing its buffer. Changes of its own let the files of
  // an append journal still running go without putting them back: its journal is left for
  // the next run.
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  DirectoryNames& names() { return names_; }
  DiskChanges& changes() { return changes_; }
  FileHolds& holds() { return holds_; }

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
  // "Permission denied". The file is held for reading (FileHolds::holdForReading).
  void openForReading(std::string_view name);

  // Opens a regular file for appending, creating it (0644 less the umask) when it is missing.
  // Writing starts at the first byte 26 among the last 128 bytes, which is overwritten, or at
  // the end; in a file that ends with a SAUCE record, in front of the record. A file with no
  // write permission bit at all is read-only: "Path/File access error", whoever runs this. The
  // file is locked for writing (lockForWriting) until it is closed; a file another program
  // holds any lock on fails with "Permission denied". The file is opened through the append
  // journal (AppendJournal::open): a file of the journal begun (beginAppendJournal) is the one
  // the journal holds open, and its lines are written when the journal is; any other is
  // appended to alone, its lines written as the buffer fills.
  void openForAppending(std::string_view name);

  // The next line of the file open for reading. A line ends at CR, LF or CR LF; the data ends
  // at the first byte 26 or the physical end; byte 0 is dropped. Fails with "Input past end of
  // file" when no character is left, and with "Illegal function call" for a line longer than
  // longestLine (texts.h), its bytes 0 counted too: a line is never read further than that.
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

  // The appends to the files `names` from here to keepAppends are one change: every file is
  // closed, and the journal begins it (AppendJournal::begin). The lines written to a file of
  // the journal are held, and handed to the journal when the file is closed; the journal,
  // written once with the length each file is to have, writes them all through the changes
  // (writeAppends, or keepAppends). The journal names the record of the
  // month `recordStamp` (see AppendJournal::begin); empty for appends no game's record goes with.
  void beginAppendJournal(const std::vector<std::string_view>& names,
                          std::string_view recordStamp = {});

  // Whether the line just before the append point of the file open for appending is `text`
  // byte for byte, as a line of its own: ended by CR LF, LF or CR (the line ends readLine
  // takes) or by the end of the data, as readLine takes it too, and at the start of the file
  // or after a line end. With `sameByte`, a line of the same length whose every byte `found`
  // passes sameByte(the byte of `text`, found) counts as `text` too.
  using ByteMatch = bool (*)(char wanted, char found);
  bool lineBeforeAppendPointIs(std::string_view text, ByteMatch sameByte = nullptr);

  // Before the first line is written to the file open for appending: ends its last line when
  // the data before the append point stops inside a line (no CR or LF as its last byte): CR LF is
  // written first, so that the next line is a line of its own and not glued on. It mends a line and
  // adds none: a SAUCE record's count of lines is not raised for it.
  void endLastLine();

  // Whether the appends begun (beginAppendJournal) find the file `name` missing, so that they
  // create it: the journal's answer, taken under the directory's lock; outside a journal,
  // whether the file is there (or the rollback the holds plan removes it).
  bool isNewForAppends(std::string_view name);

  // Closes the file open for appending without writing anything to it: it already ends with
  // what would be appended (AppendJournal::leave).
  void leaveUnchanged();

  // The appends are written, the journal not yet removed: the open file is closed and the
  // change written (AppendJournal::write). When that fails, the appends are undone and the
  // failure is raised.
  void writeAppends();

  // The appends are made: the open file is closed and the change kept (AppendJournal::keep;
  // `recordReplaced` as there). When that fails, the appends are undone and the failure is
  // raised.
  void keepAppends(bool recordReplaced = false);

  // Takes back every append since beginAppendJournal: the open file is dropped unwritten and
  // the change undone (AppendJournal::undo). Never fails.
  void undoAppends();

  // What the run should be told of the files opened since the last call, in the order met:
  // another program's lock that was not honoured (see file_locks.h).
  std::vector<std::string> takeNotes();

 private:
  // Closes the files of a group of appends under way, and takes the group back when that fails;
  // false when no group is under way.
  bool closeAppendedFiles();
  void noteUnhonouredLock(std::string_view name);
  using Mode = detail::Mode;
  using OpenFile = detail::OpenFile;

  bool fillBuffer();
  void bufferBytes(std::string_view bytes);
  void flushBuffer();
  void writeOut(const char* bytes, std::size_t count);
  // After a write of `count` bytes at the append point that wrote `written`.
  void settleWrite(std::int64_t written, std::size_t count);
  void finishAppending();
  void dropOpenFile();
  [[noreturn]] void failWrite(int error);

  std::unique_ptr<DirectoryNames> ownNames_;
  std::unique_ptr<DiskChanges> ownChanges_;
  std::unique_ptr<FileHolds> ownHolds_;
  SystemCalls& system_;
  DirectoryNames& names_;
  DiskChanges& changes_;
  FileHolds& holds_;
  std::string currentDirectory_;
  AppendJournal journal_;
  std::optional<OpenFile> open_;
  // For the failures raised: the name of the file open, or last open, as the run spelt it.
  std::string openName_;
  bool foundNothing_ = false;
  std::vector<std::string> notes_;
  std::vector<std::string> told_;  // every note given
};

}  // namespace talmor
