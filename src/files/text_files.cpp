#include "files/text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_error.h"
#include "base/texts.h"
#include "files/checked_open.h"
#include "files/directory_names.h"
#include "files/file_failures.h"
#include "files/file_locks.h"
#include "files/held_locks.h"
#include "files/path_completion.h"
#include "files/planned_changes.h"
#include "files/rollback_journal.h"
#include "files/sauce_record.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

constexpr char endOfFileMark = '\x1a';
constexpr std::size_t markSearchLength = 128;

// Whether the directory a missing file was looked for in exists: a missing file is then
// "File not found", else "Path not found". A link to a directory counts as one.
bool directoryExists(DirectoryNames& names, const std::string& path) {
  const std::string directory = directoryOf(path);
  if (names.doorFd() >= 0 && directory == names.doorPath()) return true;
  FileStatus info;
  return names.system().stat(directory, true, info) == 0 && info.kind == FileKind::Directory;
}

// The program's own reason for refusing a name that is no regular file.
Refusal kindOf(const FileStatus& info) {
  return info.kind == FileKind::Directory ? Refusal::IsADirectory : Refusal::NotARegularFile;
}

// A journal larger than this is none of this program's.
constexpr FileOffset longestJournal = 4 << 20;

std::string octal(std::uint32_t permissions) {
  std::string text;
  for (int shift = 9; shift >= 0; shift -= 3) {
    text += static_cast<char>('0' + ((permissions >> shift) & 7));
  }
  return text;
}

// Why a journal is not the run's own, in words for the operator; empty when it is.
std::string whyNotOwnJournal(const DirectoryNames& names, const FileStatus& info) {
  if (info.kind == FileKind::SymbolicLink) return "it is a symbolic link";
  if (info.kind != FileKind::Regular) return "it is not a regular file";
  if (info.links != 1) return "it has " + std::to_string(info.links) + " links";
  if (!isTrustedOwner(names, info.owner)) {
    return "it belongs to user " + std::to_string(info.owner) + ", not to user " +
           std::to_string(names.trustedUser()) + " who runs this";
  }
  if ((info.permissions & 022) != 0) {
    return "others can write it (mode " + octal(info.permissions) + ")";
  }
  return {};
}

}  // namespace

TextFiles::TextFiles(DirectoryNames& names, std::string currentDirectory)
    : system_(names.system()), names_(names), currentDirectory_(std::move(currentDirectory)) {}

TextFiles::TextFiles(SystemCalls& system, std::string currentDirectory)
    : ownNames_(std::make_unique<DirectoryNames>(system)),
      system_(system),
      names_(*ownNames_),
      currentDirectory_(std::move(currentDirectory)) {}

TextFiles::~TextFiles() {
  dropOpenFile();
  letJournalFilesGo();  // as a run that stops dead: the journal stays for the next run
}

void TextFiles::enterDirectory(const std::string& given) try {
  // as chdir("") would say
  if (given.empty()) raiseRefusal(failure::PathNotFound, Refusal::NoSuchDirectory);
  const std::string path = operatorPath(given);
  const bool relative = path.front() != '/';
  const std::string target =
      relative && !currentDirectory_.empty() ? currentDirectory_ + "/" + path : path;
  const auto refuse = [](int error) {
    raiseRefusal(failure::PathNotFound,
                 error == ENOENT ? Refusal::NoSuchDirectory : refusalOf(error));
  };
  // The path is followed once, here: from now on the run works through this descriptor.
  if (const int error = names_.openDoor(target); error != 0) refuse(error);
  if (system_.changeDirectory(names_.doorFd()) != 0) refuse(errno);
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

void TextFiles::dropOpenFile() {
  if (open_) {
    if (!open_->journaled && open_->fd >= 0) system_.close(open_->fd);
    open_.reset();
  }
}

void TextFiles::openForReading(std::string_view name) try {
  foundNothing_ = false;
  const std::string path = completePath(names_, currentDirectory_, name, false);
  closeAllFiles();
  if (const AppendOrigin* origin = plannedOrigin(path); origin != nullptr && !origin->existed) {
    foundNothing_ = true;  // the rollback a run makes first removes it
    raiseRunError(failure::FileNotFound);
  }
  const CheckedOpen opened = openRegularFile(names_, path, open_flag::readOnly);
  if (opened.notRegular) raiseRefusal(failure::PathFileAccessError, kindOf(opened.info));
  if (opened.foreignLink) raiseRefusal(failure::PathFileAccessError, Refusal::ForeignLink);
  if (opened.fd < 0) {
    foundNothing_ = opened.error == ENOENT || opened.error == ENOTDIR;
    if (opened.error == ENOENT && !directoryExists(names_, path)) {
      raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
    }
    raiseFileFailure(FileOperation::OpenForReading, opened.error);
  }
  const int fd = opened.fd;
  if (const int error = plan_ != nullptr ? lookForLocks(system_, fd, opened.info, false)
                                         : checkLocksForReading(system_, fd);
      error != 0) {
    system_.close(fd);
    raiseFileFailure(FileOperation::OpenForReading, error);
  }
  open_.emplace();
  open_->fd = fd;
  open_->mode = Mode::Reading;
  open_->path = path;
  openName_ = name;
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, name, shownDirectory());
  throw;
}

bool TextFiles::fillBuffer() {
  OpenFile& file = *open_;
  if (file.dataEnded) return false;
  std::int64_t got;
  do {
    got = system_.read(file.fd, file.buffer.data(), file.buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) raiseFileFailure(FileOperation::Read, errno);
  const auto count = static_cast<std::size_t>(got);
  const char* mark =
      static_cast<const char*>(std::memchr(file.buffer.data(), endOfFileMark, count));
  file.next = 0;
  file.filled = mark == nullptr ? count : static_cast<std::size_t>(mark - file.buffer.data());
  if (count == 0 || mark != nullptr) file.dataEnded = true;
  return file.filled > 0;
}

bool TextFiles::atEndOfData() try {
  if (!open_ || open_->mode != Mode::Reading) raiseRunError(failure::BadFileNameOrNumber);
  if (open_->next < open_->filled) return false;
  return !fillBuffer();
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, openName_, shownDirectory());
  throw;
}

std::string TextFiles::readLine() try {
  if (atEndOfData()) raiseRunError(failure::InputPastEndOfFile);
  OpenFile& file = *open_;
  std::string line;
  for (;;) {
    if (file.next == file.filled && !fillBuffer()) return line;
    const char* begin = file.buffer.data() + file.next;
    const char* end = file.buffer.data() + file.filled;
    const char* stop =
        std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    line.append(begin, stop);
    if (line.size() > longestLine) raiseRunError(failure::IllegalFunctionCall);
    file.next = static_cast<std::size_t>(stop - file.buffer.data());
    if (stop == end) continue;
    const char found = *stop;
    ++file.next;
    if (found == '\0') continue;
    if (found == '\r' && !atEndOfData() && file.buffer[file.next] == '\n') ++file.next;
    return line;
  }
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, openName_, shownDirectory());
  throw;
}

void TextFiles::openForAppending(std::string_view name) try {
  const std::string path = completePath(names_, currentDirectory_, name, false);
  closeAllFiles();
  if (journal_) {
    for (std::size_t index = 0; index < journal_->size(); ++index) {
      JournalFile& file = (*journal_)[index];
      if (file.path != path || file.fd < 0) continue;
      const AppendPoint point = file.point ? *file.point : findAppendPoint(file.fd, file.created);
      file.point.reset();  // from here on the file may change
      startAppending(file.fd, path, file.created, point);
      open_->journaled = true;
      open_->journalIndex = index;
      openName_ = name;
      return;
    }
  }
  bool created = false;
  const AppendOrigin* origin = plannedOrigin(path);
  CheckedOpen opened;
  if (origin != nullptr && !origin->existed) {
    opened.error = ENOENT;  // the rollback a run makes first removes it
  } else {
    // A dry run writes nothing: it opens for reading, as it looks without locking.
    opened = openRegularFile(names_, path,
                             plan_ != nullptr ? open_flag::readOnly : open_flag::readWrite);
  }
  if (opened.notRegular) raiseRefusal(failure::PathFileAccessError, kindOf(opened.info));
  if (opened.foreignLink) raiseRefusal(failure::PathFileAccessError, Refusal::ForeignLink);
  int fd = opened.fd;
  if (fd < 0) {
    if (opened.error != ENOENT) raiseFileFailure(FileOperation::OpenExisting, opened.error);
    if (!directoryExists(names_, path)) raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
    if (plan_ != nullptr) {
      open_.emplace();  // no descriptor: the file a run would create does not exist
      open_->mode = Mode::Appending;
      open_->path = path;
      open_->created = true;
      PlannedAppend& append = plan_->appends.emplace_back();
      append.path = path;
      append.created = true;
      openName_ = name;
      return;
    }
    fd = createFile(names_, path, open_flag::readWrite, 0666);
    if (fd < 0) raiseFileFailure(FileOperation::Create, errno);
    names_.created(path);
    created = true;
  }
  AppendPoint point;
  try {
    putBack_ = origin;
    point = findAppendPoint(fd, created, created ? nullptr : &opened.info);
    putBack_ = nullptr;
  } catch (...) {
    putBack_ = nullptr;
    // The refused file is let go, and one that was created for this is removed again.
    system_.close(fd);
    if (created && removeFile(names_, path) == 0) names_.removed(path);
    throw;
  }
  startAppending(fd, path, created, point);
  if (plan_ != nullptr && origin != nullptr && plan_->rollback && !plan_->rollback->torn) {
    plan_->appends.back().putBack = true;
  }
  openName_ = name;
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Append, name, shownDirectory());
  throw;
}

const AppendOrigin* TextFiles::plannedOrigin(const std::string& path) const {
  for (std::size_t i = 0; i < plannedPaths_.size(); ++i) {
    if (plannedPaths_[i] == path) return &plannedOrigins_[i];
  }
  return nullptr;
}

// Reads the file open as `fd` as the planned rollback puts it back: its bytes up to the
// append point of the run that was cut off, then the bytes that run overwrote.
std::int64_t TextFiles::readPutBack(int fd, char* buffer, std::size_t count, FileOffset offset) {
  const AppendOrigin& origin = *putBack_;
  std::size_t done = 0;
  if (offset < origin.start) {
    const auto fromFile =
        std::min<std::size_t>(count, static_cast<std::size_t>(origin.start - offset));
    const std::int64_t got = readAt(system_, fd, buffer, fromFile, offset);
    if (got < 0) return -1;
    done = static_cast<std::size_t>(got);
    if (done < fromFile) return static_cast<std::int64_t>(done);
  }
  const auto at = static_cast<std::size_t>(offset + static_cast<FileOffset>(done) - origin.start);
  const std::size_t fromJournal =
      at < origin.replaced.size() ? std::min(count - done, origin.replaced.size() - at) : 0;
  std::memcpy(buffer + done, origin.replaced.data() + at, fromJournal);
  return static_cast<std::int64_t>(done + fromJournal);
}

TextFiles::AppendPoint TextFiles::findAppendPoint(int fd, bool created, const FileStatus* opened) {
  FileStatus info;
  if (opened != nullptr) {
    info = *opened;
  } else if (system_.fstat(fd, info) != 0) {
    raiseFileFailure(FileOperation::Read, errno);
  }
  if (info.kind != FileKind::Regular) raiseRefusal(failure::PathFileAccessError, kindOf(info));
  if (!created && isReadOnly(info)) raiseRefusal(failure::PathFileAccessError, Refusal::ReadOnly);
  // A dry run holds no lock that could stop a run: it only looks for other programs' locks.
  const int lockError =
      plan_ != nullptr ? lookForLocks(system_, fd, info, true) : lockForWriting(system_, fd);
  if (const int error = lockError; error != 0) {
    raiseFileFailure(FileOperation::OpenExisting, error);
  }

  const FileOffset length = putBack_ != nullptr ? putBack_->length : info.size;
  const auto endLength = static_cast<std::size_t>(
      std::min<FileOffset>(length, static_cast<FileOffset>(longestSauceTrailer)));
  std::string end(endLength, '\0');
  const FileOffset endOffset = length - static_cast<FileOffset>(endLength);
  const auto readEnd = [&] {
    return putBack_ != nullptr ? readPutBack(fd, end.data(), endLength, endOffset)
                               : readAt(system_, fd, end.data(), endLength, endOffset);
  };
  if (endLength > 0 && readEnd() != static_cast<std::int64_t>(endLength)) {
    raiseFileFailure(FileOperation::Read, errno);
  }

  std::size_t start = end.size();
  AppendPoint point;
  if (const auto textEnd = sauceTextEnd(end)) {
    start = *textEnd;
    point.trailer = end.substr(start);
  } else {
    const std::size_t searchFrom = end.size() - std::min(end.size(), markSearchLength);
    const auto mark = end.find(endOfFileMark, searchFrom);
    if (mark != std::string::npos) start = mark;
  }
  point.length = length;
  point.writeAt = endOffset + static_cast<FileOffset>(start);
  point.replaced = end.substr(start);
  return point;
}

void TextFiles::startAppending(int fd, const std::string& path, bool created,
                               const AppendPoint& point) {
  open_.emplace();
  open_->fd = fd;
  open_->mode = Mode::Appending;
  open_->path = path;
  open_->created = created;
  open_->writeAt = point.writeAt;
  open_->trailer = point.trailer;
  if (plan_ != nullptr) {
    PlannedAppend& append = plan_->appends.emplace_back();
    append.path = path;
    append.length = point.length;
    append.start = point.writeAt;
    append.beforeSauce = !point.trailer.empty();
    append.sauceCountsLines = sauceCountsLines(point.trailer);
  }
}

void TextFiles::failWrite(int error) {
  dropOpenFile();
  raiseFileFailure(FileOperation::Write, error);
}

void TextFiles::writeOut(const char* bytes, std::size_t count) {
  OpenFile& file = *open_;
  const std::int64_t written = writeAt(system_, file.fd, bytes, count, file.writeAt);
  if (written < 0) failWrite(errno);
  // A short count was retried with the rest; a call that took nothing means the disk is full.
  if (static_cast<std::size_t>(written) < count) failWrite(ENOSPC);
  file.writeAt += written;
}

void TextFiles::flushBuffer() {
  OpenFile& file = *open_;
  const std::size_t count = file.pending;
  file.pending = 0;
  writeOut(file.buffer.data(), count);
}

// A full buffer goes to the file at once; what is left waits for the next line or the close.
void TextFiles::bufferBytes(std::string_view bytes) {
  OpenFile& file = *open_;
  if (file.journaled) {
    file.held.append(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(file.buffer.size() - file.pending, bytes.size());
    std::memcpy(file.buffer.data() + file.pending, bytes.data(), take);
    file.pending += take;
    bytes.remove_prefix(take);
    if (file.pending == file.buffer.size()) flushBuffer();
  }
}

void TextFiles::writeLine(std::string_view text) try {
  if (!open_ || open_->mode != Mode::Appending) raiseRunError(failure::BadFileNameOrNumber);
  if (plan_ != nullptr) {
    plan_->appends.back().bytes += std::string(text) + "\r\n";
    return;
  }
  bufferBytes(text);
  bufferBytes("\r\n");
  ++open_->linesWritten;
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Write, openName_, shownDirectory());
  throw;
}

void TextFiles::finishAppending() {
  OpenFile& file = *open_;
  if (file.journaled && (!file.held.empty() || !file.trailer.empty())) {
    // The length the file is about to have reaches the journal before its first new byte.
    const FileOffset end = file.writeAt + static_cast<FileOffset>(file.held.size()) +
                           static_cast<FileOffset>(file.trailer.size());
    const std::string record = encodeTarget(journalBytes_, file.journalIndex, end);
    if (const int error = addToJournal(system_, journalFd_, journalLength_, record); error != 0) {
      failWrite(error);
    }
    journalLength_ += static_cast<FileOffset>(record.size());
    const std::string held = std::move(file.held);
    for (std::size_t at = 0; at < held.size(); at += detail::bufferSize) {
      writeOut(held.data() + at, std::min(detail::bufferSize, held.size() - at));
    }
  }
  flushBuffer();
  if (!file.trailer.empty()) {
    std::string trailer = std::move(file.trailer);
    setSauceFileSize(trailer, static_cast<std::uint32_t>(file.writeAt));
    addSauceLines(trailer, file.linesWritten);
    writeOut(trailer.data(), trailer.size());
  }
  if (system_.fsync(file.fd) != 0) failWrite(errno);
  const int fd = file.fd;
  const bool created = file.created;
  const bool journaled = file.journaled;
  const std::string path = file.path;
  open_.reset();
  if (journaled) return;  // the journal keeps the file open and syncs the directory
  if (system_.close(fd) != 0) raiseFileFailure(FileOperation::Write, errno);
  // A new file's name must reach the disk too, or a crash could lose the whole file.
  if (created) {
    if (const int error = syncDirectoryAt(names_, directoryOf(path)); error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
  }
}

void TextFiles::closeAllFiles() try {
  if (!open_) return;
  if (open_->mode == Mode::Appending && plan_ == nullptr) {
    finishAppending();
  } else {
    dropOpenFile();
  }
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Write, openName_, shownDirectory());
  throw;
}

std::string TextFiles::journalPath() {
  // Completed as a pattern would be, so that its last part is not looked up: the program
  // always spells its journal the same way, and the directory need not be searched for it.
  return completePath(names_, currentDirectory_, rollbackJournalName, true);
}

void TextFiles::beginAppendJournal(const std::vector<std::string_view>& names) try {
  closeAllFiles();
  if (plan_ != nullptr) return;  // a dry run changes nothing, so there is nothing to take back
  undoAppends();
  journal_.emplace();
  journalSubject_ = {FileAction::Write, rollbackJournalName};
  try {
    journalPath_ = journalPath();
    openJournalFiles(names);
    std::vector<AppendOrigin> origins;
    for (const JournalFile& file : *journal_) origins.push_back(file.origin);
    journalSubject_ = {FileAction::Write, rollbackJournalName};
    journalBytes_ = encodeJournal(origins);
    if (const int error = writeJournal(names_, journalPath_, journalBytes_, journalFd_);
        error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
    journalLength_ = static_cast<FileOffset>(journalBytes_.size());
    journalWritten_ = true;
    names_.created(journalPath_);
    for (JournalFile& file : *journal_) {
      if (file.fd >= 0) continue;
      journalSubject_ = {FileAction::Create, file.origin.name};
      const int fd = createFile(names_, file.path, open_flag::readWrite, 0666);
      if (fd < 0) raiseFileFailure(FileOperation::Create, errno);
      names_.created(file.path);
      file.fd = fd;
      file.created = true;
      file.point = findAppendPoint(fd, true);
    }
  } catch (...) {
    undoAppends();
    throw;
  }
} catch (RunError& error) {
  setFailureSubject(error, journalSubject_.first, journalSubject_.second, shownDirectory());
  throw;
}

void TextFiles::openJournalFiles(const std::vector<std::string_view>& names) {
  for (const std::string_view name : names) {
    journalSubject_ = {FileAction::Append, std::string(name)};
    JournalFile file;
    file.path = completePath(names_, currentDirectory_, name, false);
    file.origin.name = lastPartOf(file.path);
    const CheckedOpen opened = openRegularFile(names_, file.path, open_flag::readWrite);
    if (opened.notRegular) raiseRefusal(failure::PathFileAccessError, kindOf(opened.info));
    if (opened.foreignLink) raiseRefusal(failure::PathFileAccessError, Refusal::ForeignLink);
    const int fd = opened.fd;
    if (fd < 0) {
      if (opened.error != ENOENT) raiseFileFailure(FileOperation::OpenExisting, opened.error);
      if (!directoryExists(names_, file.path)) {
        raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
      }
      journal_->push_back(std::move(file));
      continue;
    }
    AppendPoint point;
    try {
      point = findAppendPoint(fd, false, &opened.info);
    } catch (...) {
      system_.close(fd);
      throw;
    }
    file.fd = fd;
    file.origin.existed = true;
    file.origin.identity = opened.info.identity;
    file.origin.length = point.length;
    file.origin.start = point.writeAt;
    file.origin.replaced = point.replaced;
    file.point = std::move(point);
    journal_->push_back(std::move(file));
  }
}

bool TextFiles::lineBeforeAppendPointIs(std::string_view text) try {
  if (!open_ || open_->mode != Mode::Appending) raiseRunError(failure::BadFileNameOrNumber);
  // The line with its line end (CR LF, or LF or CR alone, as readLine takes them) and the line
  // end of the line before it.
  const FileOffset end = open_->writeAt;
  const FileOffset from = std::max<FileOffset>(0, end - static_cast<FileOffset>(text.size()) - 3);
  std::string bytes(static_cast<std::size_t>(end - from), '\0');
  const std::int64_t got = readAt(system_, open_->fd, bytes.data(), bytes.size(), from);
  if (got < 0) raiseFileFailure(FileOperation::Read, errno);
  if (static_cast<std::size_t>(got) != bytes.size()) return false;
  std::string_view before(bytes);
  if (before.ends_with("\r\n")) {
    before.remove_suffix(2);
  } else if (before.ends_with('\n') || before.ends_with('\r')) {
    before.remove_suffix(1);
  } else {
    return false;
  }
  if (!before.ends_with(text)) return false;
  before.remove_suffix(text.size());
  // The line begins the file, or follows a line end.
  return (before.empty() && from == 0) || before.ends_with('\n') || before.ends_with('\r');
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Read, openName_, shownDirectory());
  throw;
}

void TextFiles::leaveUnchanged() {
  if (plan_ != nullptr && !plan_->appends.empty()) plan_->appends.back().alreadyWritten = true;
  dropOpenFile();
}

void TextFiles::keepAppends() try {
  if (!journal_) return;
  try {
    closeAllFiles();
    bool createdAny = false;
    for (const JournalFile& file : *journal_) createdAny = createdAny || file.created;
    // A new file's name is on stable storage before the journal that would remove it goes.
    int error = createdAny ? syncDirectoryAt(names_, directoryOf(journalPath_)) : 0;
    if (error == 0 && journalWritten_) error = removeJournal(names_, journalPath_);
    if (error != 0) raiseFileFailure(FileOperation::Write, error);
    names_.removed(journalPath_);
  } catch (...) {
    undoAppends();
    throw;
  }
  letJournalFilesGo();
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Write, rollbackJournalName, shownDirectory());
  throw;
}

void TextFiles::undoAppends() {
  if (!journal_) return;
  dropOpenFile();
  if (journalWritten_) {
    // Nothing changes before the journal is written; after that, a file that was opened for
    // appending or created is put back. What cannot be put back stays in the journal.
    std::vector<AppendOrigin> origins;
    std::vector<int> fds;
    for (const JournalFile& file : *journal_) {
      if (file.fd < 0 || (file.point && !file.created)) continue;
      origins.push_back(file.origin);
      fds.push_back(file.fd);
    }
    bool putBack = false;
    if (rollBack(names_, journalPath_, origins, fds, putBack) == 0) {
      forgetRolledBack(journalPath_, origins);
    }
  }
  letJournalFilesGo();
}

void TextFiles::letJournalFilesGo() {
  if (!journal_) return;
  // Every file is on stable storage or put back by now: closing them only lets the locks go.
  for (const JournalFile& file : *journal_) {
    if (file.fd >= 0) system_.close(file.fd);
  }
  journal_.reset();
  journalWritten_ = false;
  if (journalFd_ >= 0) system_.close(journalFd_);  // its records are on stable storage
  journalFd_ = -1;
}

TextFiles::RecoveryOutcome TextFiles::removeStale(const std::string& journal, std::string why) {
  if (plan_ != nullptr) {
    plan_->rollback = PlannedRollback{lastPartOf(journal), true, {}};
    return {Recovery::StaleJournalRemoved, std::move(why), std::nullopt};
  }
  journalSubject_ = {FileAction::Write, rollbackJournalName};
  if (const int error = removeJournal(names_, journal); error != 0) {
    raiseFileFailure(FileOperation::Write, error);
  }
  names_.removed(journal);
  return {Recovery::StaleJournalRemoved, std::move(why), std::nullopt};
}

TextFiles::RecoveryOutcome TextFiles::recoverAppends(
    const std::vector<std::string_view>& names) try {
  if (currentDirectory_.empty()) return {};
  closeAllFiles();
  journalSubject_ = {FileAction::Read, rollbackJournalName};
  const std::string path = journalPath();
  const FilePlace place = names_.placeOf(path);
  FileStatus entry;
  const int looked = place.inDoor() ? system_.statAt(place.directory, place.name, false, entry)
                                    : system_.stat(place.name, false, entry);
  if (looked != 0) {
    if (errno == ENOENT) return {};
    raiseFileFailure(FileOperation::OpenForReading, errno);
  }
  // Someone else's journal could name any file and any bytes: it is never acted on.
  const auto foreign = [&](const std::string& why) {
    return RecoveryOutcome{Recovery::ForeignJournal, why, std::nullopt};
  };
  if (std::string why = whyNotOwnJournal(names_, entry); !why.empty()) return foreign(why);
  const int fd = place.inDoor()
                     ? system_.openAt(place.directory, place.name,
                                      open_flag::readOnly | open_flag::noFollow, 0)
                     : system_.open(place.name, open_flag::readOnly | open_flag::noFollow, 0);
  if (fd < 0) raiseFileFailure(FileOperation::OpenForReading, errno);
  FileStatus info;
  if (system_.fstat(fd, info) != 0) {
    const int error = errno;
    system_.close(fd);
    raiseFileFailure(FileOperation::Read, error);
  }
  std::string why = info.identity == entry.identity ? whyNotOwnJournal(names_, info)
                                                    : "it was replaced while it was read";
  std::string bytes;
  if (why.empty() && info.size <= longestJournal) {
    bytes.resize(static_cast<std::size_t>(info.size));
    if (readAt(system_, fd, bytes.data(), bytes.size(), 0) < 0) {
      const int error = errno;
      system_.close(fd);
      raiseFileFailure(FileOperation::Read, error);
    }
  }
  system_.close(fd);  // it was only read
  if (!why.empty()) return foreign(why);

  if (isEarlierJournal(bytes)) {
    return removeStale(path,
                       "it was written by an earlier version, whose journals are not "
                       "taken back");
  }
  auto origins = decodeJournal(bytes);
  if (!origins && plan_ != nullptr) {
    plan_->rollback = PlannedRollback{lastPartOf(path), true, {}};
    return {Recovery::TornJournalRemoved, {}, std::nullopt};
  }
  if (!origins) {
    journalSubject_ = {FileAction::Write, rollbackJournalName};
    if (const int error = removeJournal(names_, path); error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
    names_.removed(path);
    return {Recovery::TornJournalRemoved, {}, std::nullopt};
  }
  for (const AppendOrigin& origin : *origins) {
    const bool named = std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return sameNameIgnoringCase(origin.name, name);
    });
    if (!named) return removeStale(path, "it names " + origin.name + ", which is no bulletin");
  }

  // Every file is opened and checked as an append would be before any is put back.
  std::vector<int> fds(origins->size(), -1);
  const auto closeAll = [&] {
    for (int& open : fds) {
      if (open >= 0) system_.close(open);  // nothing written yet
      open = -1;
    }
  };
  std::string stale;
  std::optional<RunError> refusal;
  std::string refusedWhy;
  const std::string directory = directoryOf(path);
  for (std::size_t i = 0; i < origins->size() && stale.empty() && !refusal; ++i) {
    const AppendOrigin& origin = (*origins)[i];
    const std::string file = (directory == "/" ? "" : directory) + "/" + origin.name;
    // A dry run only looks: it opens for reading and takes no lock.
    const CheckedOpen opened = openRegularFile(
        names_, file, plan_ != nullptr ? open_flag::readOnly : open_flag::readWrite);
    if (opened.fd < 0 && !opened.notRegular && opened.error == ENOENT) continue;  // gone
    if (opened.notRegular || opened.fd < 0) {
      refusal = opened.notRegular ? makeRunError(failure::PathFileAccessError)
                                  : fileFailure(FileOperation::OpenExisting, opened.error);
      refusedWhy =
          origin.name + " cannot be opened (" +
          (opened.notRegular ? std::string("not a regular file") : refusalText(opened.error)) + ")";
      continue;
    }
    fds[i] = opened.fd;
    const FileStatus& now = opened.info;
    const std::string size = std::to_string(now.size);
    if (origin.existed && now.identity != origin.identity) {
      stale = origin.name + " is not the file it was written for";
    } else if (!origin.existed && (now.links != 1 || !isTrustedOwner(names_, now.owner))) {
      stale = origin.name + " is not the file the interrupted run created";
    } else if (now.size < origin.length || now.size > origin.longestLeft()) {
      stale = origin.name + " is " + size + " bytes long, which the interrupted run cannot have " +
              "left (" + std::to_string(origin.length) +
              (origin.longestLeft() == origin.length
                   ? std::string(" bytes")
                   : " to " + std::to_string(origin.longestLeft()) + " bytes") +
              ")";
    } else if (isReadOnly(now)) {
      refusal = makeRunError(failure::PathFileAccessError);
      refusedWhy = origin.name + " is read-only";
    } else if (const int error = plan_ != nullptr ? lookForLocks(system_, opened.fd, now, true)
                                                  : lockForWriting(system_, opened.fd);
               error != 0) {
      refusal = fileFailure(FileOperation::OpenExisting, error);
      refusedWhy =
          origin.name + (error == EAGAIN ? std::string(" is locked by another program")
                                         : " cannot be locked (" + refusalText(error) + ")");
    }
  }
  if (!stale.empty()) {
    closeAll();
    return removeStale(path, stale);
  }
  if (refusal) {
    closeAll();
    return {Recovery::Refused, refusedWhy, refusal};
  }
  bool putBack = false;
  if (plan_ != nullptr) {
    for (std::size_t i = 0; i < origins->size() && !putBack; ++i) {
      const AppendOrigin& origin = (*origins)[i];
      if (fds[i] < 0) continue;  // gone: nothing to put back
      bool same = false;
      int error = 0;
      if (origin.existed) {
        error = fileHoldsOrigin(system_, fds[i], origin, same);
      } else {
        FileStatus created;
        error = system_.fstat(fds[i], created) == 0 ? 0 : errno;
        same = created.size == 0;
      }
      if (error != 0) {
        closeAll();
        raiseFileFailure(FileOperation::Read, error);
      }
      putBack = !same;
    }
    closeAll();
    // The appends planned after it start from the files as the rollback leaves them.
    plan_->rollback = PlannedRollback{lastPartOf(path), !putBack, {}};
    if (putBack) plan_->rollback->origins = *origins;
    plannedOrigins_ = *origins;
    for (const AppendOrigin& origin : *origins) {
      plannedPaths_.push_back(completePath(names_, currentDirectory_, origin.name, false));
    }
    return {putBack ? Recovery::RolledBack : Recovery::NothingChanged, {}, std::nullopt};
  }
  journalSubject_ = {FileAction::Write, rollbackJournalName};
  const int error = rollBack(names_, path, *origins, fds, putBack);
  closeAll();
  if (error != 0) raiseFileFailure(FileOperation::Write, error);
  forgetRolledBack(path, *origins);
  return {putBack ? Recovery::RolledBack : Recovery::NothingChanged, {}, std::nullopt};
} catch (RunError& error) {
  setFailureSubject(error, journalSubject_.first, journalSubject_.second, shownDirectory());
  throw;
}

// The journal and the files it removed are gone: the names must not show them any more.
void TextFiles::forgetRolledBack(const std::string& journal,
                                 const std::vector<AppendOrigin>& origins) {
  const std::string directory = directoryOf(journal);
  for (const AppendOrigin& origin : origins) {
    if (!origin.existed) names_.removed((directory == "/" ? "" : directory) + "/" + origin.name);
  }
  names_.removed(journal);
}

}  // namespace talmor
