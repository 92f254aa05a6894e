/*
 * Reads text files and appends to them, one at a time, through a 512-byte buffer kept in open_
 * with the rest of the open file's state. Opening a file first closes the one before it. Reading
 * refills the buffer up to a byte 26 or the physical end; appending passes full buffers to
 * journal_, and the close flushes the rest and hands over the SAUCE trailer with its new size and
 * line count. A group of appends begins with beginAppendJournal and is settled by keepAppends or
 * undoAppends, with writeAppends possible in between. Failures are given the file's name and
 * directory in the methods' catch blocks and then raised again.
 */
#include "files/text/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_error.h"
#include "base/texts.h"
#include "base/visible_bytes.h"
#include "files/locks/file_holds.h"
#include "files/locks/held_locks.h"
#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/text/append_journal.h"
#include "files/text/disk_changes.h"
#include "files/text/sauce_record.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

constexpr char endOfFileMark = '\x1a';

}  // namespace

TextFiles::TextFiles(DirectoryNames& names, DiskChanges& changes, FileHolds& holds,
                     std::string currentDirectory)
    : system_(names.system()),
      names_(names),
      changes_(changes),
      holds_(holds),
      currentDirectory_(std::move(currentDirectory)),
      journal_(names_, changes_, holds_) {}

// The owned objects are declared before the references in the class, so they exist by the time
// changes_ and holds_ are bound to them; journal_ comes after all of these. Reordering the members
// would break that.
TextFiles::TextFiles(DirectoryNames& names, std::string currentDirectory)
    : ownChanges_(std::make_unique<RealDiskChanges>(names)),
      ownHolds_(std::make_unique<LockingHolds>(names)),
      system_(names.system()),
      names_(names),
      changes_(*ownChanges_),
      holds_(*ownHolds_),
      currentDirectory_(std::move(currentDirectory)),
      journal_(names_, changes_, holds_) {}

TextFiles::TextFiles(SystemCalls& system, std::string currentDirectory)
    : ownNames_(std::make_unique<DirectoryNames>(system)),
      ownChanges_(std::make_unique<RealDiskChanges>(*ownNames_)),
      ownHolds_(std::make_unique<LockingHolds>(*ownNames_)),
      system_(system),
      names_(*ownNames_),
      changes_(*ownChanges_),
      holds_(*ownHolds_),
      currentDirectory_(std::move(currentDirectory)),
      journal_(names_, changes_, holds_) {}

TextFiles::~TextFiles() { dropOpenFile(); }

void TextFiles::enterDirectory(const std::string& given) try {
  // as chdir("") would say
  if (given.empty()) raiseRefusal(failure::PathNotFound, Refusal::NoSuchDirectory);
  const std::string path = operatorPath(given);
  const bool relative = path.front() != '/';
  // "art" entered from "/bbs" becomes "/bbs/art". With the current directory unknown, the relative
  // path is used as it is and the system resolves it.
  const std::string target =
      relative && !currentDirectory_.empty() ? currentDirectory_ + "/" + path : path;
  const auto refuse = [](int error) {
    raiseRefusal(failure::PathNotFound,
                 error == ENOENT ? Refusal::NoSuchDirectory : refusalOf(error));
  };
  // The path is followed once, here: from now on the run works through this descriptor.
  if (const int error = names_.openDoor(target); error != 0) refuse(error);
  if (system_.changeDirectory(names_.doorFd()) != 0) refuse(errno);
  // Asked of the system and not taken from `target`, which may hold links or "..". An empty answer
  // leaves the current directory unknown, and the door then gets no new name.
  currentDirectory_ = currentWorkingDirectory();
  if (!currentDirectory_.empty()) names_.doorKnownAs(currentDirectory_);
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Enter, given, shownDirectory());
  throw;
}

void TextFiles::openDoorDirectory() {
  if (names_.doorFd() >= 0 || currentDirectory_.empty()) return;
  names_.openDoor(currentDirectory_);
}

// Lets the open file go without flushing: bytes still pending in the buffer are lost, which
// failWrite and undoAppends rely on.
void TextFiles::dropOpenFile() {
  if (!open_) return;
  if (open_->mode == Mode::Appending) journal_.drop(*open_->appended);
  open_.reset();  // a file read is closed with it
}

void TextFiles::openForReading(std::string_view name) try {
  // Cleared first, so that lastOpenFoundNothing speaks of this open even when it fails early for
  // another reason.
  foundNothing_ = false;
  const std::string path = completePath(names_, currentDirectory_, name, false);
  closeAllFiles();
  if (const AppendOrigin* origin = holds_.plannedOrigin(path);
      origin != nullptr && !origin->existed) {
    foundNothing_ = true;  // the rollback a run makes first removes it
    raiseRunError(failure::FileNotFound);
  }
  const CheckedOpen opened = openRegularFile(names_, path, open_flag::readOnly);
  refuseWhatCannotBeOpened(opened);
  if (opened.fd < 0) {
    // ENOTDIR counts as nothing found too: a part of the path is there but is no directory, so the
    // file cannot exist.
    foundNothing_ = opened.error == ENOENT || opened.error == ENOTDIR;
    // ENOENT alone does not tell a missing file from a missing directory, and the two are raised
    // as different failures.
    if (opened.error == ENOENT && !directoryExists(names_, path)) {
      raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
    }
    raiseFileFailure(FileOperation::OpenForReading, opened.error);
  }
  FileDescriptor held(system_, opened.fd);  // only read, and let go if it cannot be held
  if (const int error = holds_.holdForReading(held.get(), opened.info); error != 0) {
    raiseFileFailure(FileOperation::OpenForReading, error);
  }
  // Filled in after the checks have passed, so a refused open leaves no file open. `read` owns the
  // descriptor and closes it; `fd` is the plain number used for the calls.
  open_.emplace();
  open_->fd = held.get();
  open_->read = std::move(held);
  open_->mode = Mode::Reading;
  open_->path = path;
  openName_ = name;
  noteUnhonouredLock(name);
} catch (RunError& error) {
  // Takes `name` and not openName_, which still names the file opened before when this open fails
  // early.
  setFailureSubject(error, FileAction::Read, name, shownDirectory());
  throw;
}

// Fetches the next block and returns whether it holds data. If 10 bytes arrive with a byte 26 at
// index 4, `filled` is 4 and dataEnded is set: the four bytes are still handed out, and the next
// call returns false without reading.
bool TextFiles::fillBuffer() {
  OpenFile& file = *open_;
  if (file.dataEnded) return false;
  std::int64_t got;
  // A read interrupted by a signal before it got any data is no failure and is made again.
  do {
    got = system_.read(file.fd, file.buffer.data(), file.buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) raiseFileFailure(FileOperation::Read, errno);
  const auto count = static_cast<std::size_t>(got);
  // The search covers just the bytes this read returned; behind them the buffer may still hold an
  // earlier block.
  const char* mark =
      static_cast<const char*>(std::memchr(file.buffer.data(), endOfFileMark, count));
  file.next = 0;
  file.filled = mark == nullptr ? count : static_cast<std::size_t>(mark - file.buffer.data());
  if (count == 0 || mark != nullptr) file.dataEnded = true;
  return file.filled > 0;
}

bool TextFiles::atEndOfData() try {
  if (!open_ || open_->mode != Mode::Reading) raiseRunError(failure::BadFileNameOrNumber);
  // Refills only when the buffer is used up, so this call can read from the file and replace the
  // buffer's contents.
  if (open_->next < open_->filled) return false;
  return !fillBuffer();
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, openName_, shownDirectory());
  throw;
}

// Collects a line piece by piece, as it may run over several buffers. Each pass copies up to the
// next CR, LF or byte 0, or to the end of the buffer, and then decides whether the line goes on.
std::string TextFiles::readLine() try {
  if (atEndOfData()) raiseRunError(failure::InputPastEndOfFile);
  OpenFile& file = *open_;
  std::string line;
  // Every byte taken counts toward the limit, the dropped bytes 0 too: a file of nothing but
  // them (a sparse one) is refused after one line's worth, not read to its end.
  std::size_t taken = 0;
  for (;;) {
    // The data ending inside a line ends that line too, so a last line with no line end is
    // returned like the others.
    if (file.next == file.filled && !fillBuffer()) return line;
    const char* begin = file.buffer.data() + file.next;
    const char* end = file.buffer.data() + file.filled;
    const char* stop =
        std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    line.append(begin, stop);
    taken += static_cast<std::size_t>(stop - begin);
    if (taken > longestLine) raiseRunError(failure::IllegalFunctionCall);
    file.next = static_cast<std::size_t>(stop - file.buffer.data());
    if (stop == end) continue;
    const char found = *stop;
    ++file.next;
    if (found == '\0') {
      if (++taken > longestLine) raiseRunError(failure::IllegalFunctionCall);
      continue;
    }
    // The CR may be the last byte of the buffer; atEndOfData then fetches the next block, so an LF
    // at its start is still taken as part of this line end. Otherwise "A\r" and "\nB" in two
    // blocks would give an empty line between A and B. The line is already copied, so replacing
    // the buffer does it no harm.
    if (found == '\r' && !atEndOfData() && file.buffer[file.next] == '\n') ++file.next;
    return line;
  }
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, openName_, shownDirectory());
  throw;
}

// Empties notes_ but leaves told_, so a note already handed out is not given again.
std::vector<std::string> TextFiles::takeNotes() { return std::exchange(notes_, {}); }

void TextFiles::noteUnhonouredLock(std::string_view name) {
  if (!open_ || open_->fd < 0) return;
  const FileHolds::LockNote lock = holds_.takeLockNote(open_->fd);
  const std::string file = visibleBytes(name) + " in " + visibleBytes(shownDirectory());
  std::string note;
  // A lock that is known of takes precedence over flocks that cannot be told; one note at most
  // comes from an open.
  if (!lock.lock.words.empty()) {
    note = file + " is held with " + lock.lock.words +
           ": the run goes on without a lock of its own on it; " + lock.lock.remedy;
  } else if (lock.flocksUnknown) {
    note = "the dry run cannot tell whether " + file + " is held with an flock: " +
           unknownFlocksWords;
  } else {
    return;
  }
  // Said once, though the file is opened again (read at the probe, then appended to).
  if (std::find(told_.begin(), told_.end(), note) != told_.end()) return;
  told_.push_back(note);
  notes_.push_back(std::move(note));
}

void TextFiles::openForAppending(std::string_view name) try {
  const std::string path = completePath(names_, currentDirectory_, name, false);
  closeAllFiles();
  // The journal owns this file and its descriptor; open_ just points to it, and so must be reset
  // once the file is finished, left or dropped.
  JournalFile& file = journal_.open(path, name);
  open_.emplace();
  open_->fd = file.fd.get();
  open_->mode = Mode::Appending;
  open_->path = path;
  open_->appended = &file;
  // `start` stays where the appends begin, while writeAt moves on with the bytes written;
  // finishAppending passes both on as the range appended.
  open_->start = file.point->writeAt;
  open_->writeAt = file.point->writeAt;
  open_->trailer = file.point->trailer;
  openName_ = name;
  noteUnhonouredLock(name);
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Append, name, shownDirectory());
  throw;
}

// Drops the file before raising, so that a later close does not try to flush it again. The error
// comes in as a value because dropping may change errno.
void TextFiles::failWrite(int error) {
  dropOpenFile();
  raiseFileFailure(FileOperation::Write, error);
}

void TextFiles::writeOut(const char* bytes, std::size_t count) {
  settleWrite(journal_.put(*open_->appended, bytes, count, open_->writeAt), count);
}

void TextFiles::settleWrite(std::int64_t written, std::size_t count) {
  OpenFile& file = *open_;
  // errno is still the one put left, as no call comes between; keep it so.
  if (written < 0) failWrite(errno);
  // A short count was retried with the rest; a call that took nothing means the disk is full.
  if (static_cast<std::size_t>(written) < count) failWrite(ENOSPC);
  file.writeAt += written;
}

void TextFiles::flushBuffer() {
  OpenFile& file = *open_;
  const std::size_t count = file.pending;
  // Cleared before the write, because a failing write resets open_ and `file` then refers to
  // nothing. The bytes themselves stay in the buffer until writeOut has passed them on.
  file.pending = 0;
  writeOut(file.buffer.data(), count);
}

// A full buffer goes to the file at once; what is left waits for the next line or the close.
void TextFiles::bufferBytes(std::string_view bytes) {
  OpenFile& file = *open_;
  while (!bytes.empty()) {
    // With 500 bytes pending and 20 to add, 12 go in, the full 512 are flushed and the last 8
    // begin the next buffer. Flushing as soon as it is full leaves room for at least one byte, so
    // the loop always moves on.
    const std::size_t take = std::min(file.buffer.size() - file.pending, bytes.size());
    std::memcpy(file.buffer.data() + file.pending, bytes.data(), take);
    file.pending += take;
    bytes.remove_prefix(take);
    if (file.pending == file.buffer.size()) flushBuffer();
  }
}

void TextFiles::writeLine(std::string_view text) try {
  if (!open_ || open_->mode != Mode::Appending) raiseRunError(failure::BadFileNameOrNumber);
  bufferBytes(text);
  bufferBytes("\r\n");
  // Counted here and not in bufferBytes, which endLastLine also uses for a line end that adds no
  // line.
  ++open_->linesWritten;
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Write, openName_, shownDirectory());
  throw;
}

void TextFiles::finishAppending() {
  // Must come first: after it writeAt is the end of the text, the value FileSize needs. A text of
  // 6 bytes with "ONE" appended gives 11.
  flushBuffer();
  OpenFile& file = *open_;
  std::string trailer = std::move(file.trailer);
  if (!trailer.empty()) {
    setSauceFileSize(trailer, static_cast<std::uint32_t>(file.writeAt));
    addSauceLines(trailer, file.linesWritten);
  }
  // Taken out of open_ before the reset, which destroys what `file` refers to. The reset comes
  // before finish, so that a failure there leaves no open file to be dropped or closed a second
  // time.
  JournalFile& appended = *file.appended;
  const FileOffset start = file.start;
  const FileOffset end = file.writeAt;
  open_.reset();
  journal_.finish(appended, start, end, std::move(trailer));
}

void TextFiles::closeAllFiles() try {
  if (!open_) return;
  if (open_->mode == Mode::Appending) {
    finishAppending();
  } else {
    dropOpenFile();
  }
} catch (RunError& error) {
  // openName_ outlives open_, so the failure can still name the file after finishAppending or
  // failWrite has reset it.
  setFailureSubject(error, FileAction::Write, openName_, shownDirectory());
  throw;
}

void TextFiles::beginAppendJournal(const std::vector<std::string_view>& names,
                                   std::string_view recordStamp) {
  // A file still open was begun outside the group, so it is finished by itself before the journal
  // starts.
  closeAllFiles();
  journal_.begin(names, currentDirectory_, recordStamp);
}

bool TextFiles::lineBeforeAppendPointIs(std::string_view text, ByteMatch sameByte) try {
  if (!open_ || open_->mode != Mode::Appending) raiseRunError(failure::BadFileNameOrNumber);
  // The line with its line end (CR LF, or LF or CR alone, as readLine takes them) and the line
  // end of the line before it.
  const FileOffset end = open_->writeAt;
  if (end == 0) return false;  // an empty file holds no line
  // The 3 is CR LF and one byte of the line end before. For "ONE" in "HEAD\r\nONE\r\n", 11 bytes
  // long, reading starts at 5 and gets "\nONE\r\n"; the line end and then the text are taken off,
  // and the "\n" left over shows that the line stands alone. For "NE" in "ONE\r\n" an "O" is left,
  // so the answer is false.
  const FileOffset from = std::max<FileOffset>(0, end - static_cast<FileOffset>(text.size()) - 3);
  std::string bytes(static_cast<std::size_t>(end - from), '\0');
  const std::int64_t got = readAt(system_, open_->fd, bytes.data(), bytes.size(), from);
  if (got < 0) raiseFileFailure(FileOperation::Read, errno);
  if (static_cast<std::size_t>(got) != bytes.size()) return false;
  std::string_view before(bytes);
  // CR LF is tried before the single bytes; otherwise its CR would stay behind as part of the
  // line.
  if (before.ends_with("\r\n")) {
    before.remove_suffix(2);
  } else if (before.ends_with('\n') || before.ends_with('\r')) {
    before.remove_suffix(1);
  }  // otherwise the end of the data ends the line
  if (before.size() < text.size()) return false;
  const std::string_view line = before.substr(before.size() - text.size());
  const bool same = sameByte == nullptr
                        ? line == text
                        : std::equal(text.begin(), text.end(), line.begin(), sameByte);
  if (!same) return false;
  before.remove_suffix(text.size());
  // The line begins the file, or follows a line end.
  return (before.empty() && from == 0) || before.ends_with('\n') || before.ends_with('\r');
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, openName_, shownDirectory());
  throw;
}

void TextFiles::endLastLine() try {
  if (!open_ || open_->mode != Mode::Appending) raiseRunError(failure::BadFileNameOrNumber);
  const FileOffset end = open_->writeAt;
  if (end == 0) return;
  char last = '\0';
  const std::int64_t got = readAt(system_, open_->fd, &last, 1, end - 1);
  if (got < 0) raiseFileFailure(FileOperation::Read, errno);
  // Goes through the buffer, so it lands in front of the next line written. The two bytes count
  // toward the trailer's FileSize, but linesWritten stays as it is.
  if (got == 1 && last != '\r' && last != '\n') bufferBytes("\r\n");
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Write, openName_, shownDirectory());
  throw;
}

bool TextFiles::isNewForAppends(std::string_view name) {
  const std::string path = completePath(names_, currentDirectory_, name, false);
  // The journal's answer comes first: a file it has created may by now be on the disk, where a
  // look at the path would call it old.
  if (const JournalFile* file = journal_.file(path); file != nullptr) {
    return !file->origin.existed;
  }
  if (const AppendOrigin* origin = holds_.plannedOrigin(path); origin != nullptr) {
    return !origin->existed;
  }
  FileStatus info;
  // Only ENOENT means new; a path that cannot be looked at for another reason counts as existing.
  return statPlace(system_, names_.placeOf(path), false, info) != 0 && errno == ENOENT;
}

void TextFiles::leaveUnchanged() {
  if (open_ && open_->mode == Mode::Appending) {
    // Given to leave and then reset, so that dropOpenFile below does not also drop it in the
    // journal; that call is left to close a file open for reading.
    journal_.leave(*open_->appended);
    open_.reset();
  }
  dropOpenFile();
}

bool TextFiles::closeAppendedFiles() {
  // Without a group under way the open file is not even closed, so writeAppends and keepAppends do
  // nothing at all.
  if (!journal_.underWay()) return false;
  try {
    closeAllFiles();
  } catch (...) {
    // One file that cannot be finished takes back the whole group, before the caller sees the
    // failure.
    undoAppends();
    throw;
  }
  return true;
}

void TextFiles::writeAppends() {
  if (closeAppendedFiles()) journal_.write(currentDirectory_);
}

void TextFiles::keepAppends(bool recordReplaced) {
  if (closeAppendedFiles()) journal_.keep(currentDirectory_, recordReplaced);
}

void TextFiles::undoAppends() {
  if (!journal_.underWay()) return;
  // Comes before the undo: open_ points into the journal's files, and its pending bytes must not
  // be written any more.
  dropOpenFile();
  journal_.undo();
}

}  // namespace talmor
