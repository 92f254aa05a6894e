#include "files/text_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/run_error.h"
#include "base/texts.h"
#include "files/directory_names.h"
#include "files/file_failures.h"
#include "files/file_locks.h"
#include "files/held_locks.h"
#include "files/path_completion.h"
#include "files/planned_changes.h"
#include "files/rollback_journal.h"
#include "files/sauce_record.h"
#include "files/system_calls.h"

namespace talmor {

namespace {

constexpr char endOfFileMark = '\x1a';
constexpr std::size_t markSearchLength = 128;
constexpr int commonFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Whether the directory a missing file was looked for in exists: a missing file is then
// "File not found", else "Path not found". A link to a directory counts as one.
bool directoryExists(SystemCalls& system, const std::string& path) {
  struct stat info {};
  return system.stat(directoryOf(path), &info) == 0 && S_ISDIR(info.st_mode);
}

// The program's own reason for refusing a name that is no regular file.
Refusal kindOf(const struct stat& info) {
  return S_ISDIR(info.st_mode) ? Refusal::IsADirectory : Refusal::NotARegularFile;
}

// A journal larger than this is none of this program's.
constexpr off_t longestJournal = 4 << 20;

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

void TextFiles::enterDirectory(const std::string& path) try {
  // as chdir("") would say
  if (path.empty()) raiseRefusal(failure::PathNotFound, Refusal::NoSuchDirectory);
  const bool relative = path.front() != '/';
  const std::string target =
      relative && !currentDirectory_.empty() ? currentDirectory_ + "/" + path : path;
  if (system_.chdir(target) != 0) {
    raiseRefusal(failure::PathNotFound,
                 errno == ENOENT ? Refusal::NoSuchDirectory : refusalOf(errno));
  }
  currentDirectory_ = currentWorkingDirectory();
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Enter, path, currentDirectory_);
  throw;
}

void TextFiles::dropOpenFile() {
  if (open_) {
    if (!open_->journaled && open_->fd >= 0) system_.close(open_->fd);
    open_.reset();
  }
}

int TextFiles::openRegularFile(const std::string& path, int flags, struct stat& info) {
  const int fd = system_.open(path, O_RDONLY | flags | commonFlags, 0);
  if (fd < 0) return -1;
  if (system_.fstat(fd, &info) != 0) {
    const int error = errno;
    system_.close(fd);
    raiseFileFailure(FileOperation::Read, error);
  }
  if (!S_ISREG(info.st_mode)) {
    system_.close(fd);
    raiseRefusal(failure::PathFileAccessError, kindOf(info));
  }
  return fd;
}

void TextFiles::openForReading(std::string_view name) try {
  foundNothing_ = false;
  const std::string path = completePath(names_, currentDirectory_, name, false);
  closeAllFiles();
  if (const AppendOrigin* origin = plannedOrigin(path); origin != nullptr && !origin->existed) {
    foundNothing_ = true;  // the rollback a run makes first removes it
    raiseRunError(failure::FileNotFound);
  }
  struct stat info {};
  const int fd = openRegularFile(path, 0, info);
  if (fd < 0) {
    const int error = errno;
    foundNothing_ = error == ENOENT || error == ENOTDIR;
    if (error == ENOENT && !directoryExists(system_, path)) {
      raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
    }
    raiseFileFailure(FileOperation::OpenForReading, error);
  }
  if (const int error = plan_ != nullptr ? lookForLocks(system_, fd, info, false)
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
  setFailureSubject(error, FileAction::Read, name, currentDirectory_);
  throw;
}

bool TextFiles::fillBuffer() {
  OpenFile& file = *open_;
  if (file.dataEnded) return false;
  ssize_t got;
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
  setFailureSubject(error, FileAction::Read, openName_, currentDirectory_);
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
  setFailureSubject(error, FileAction::Read, openName_, currentDirectory_);
  throw;
}

void TextFiles::openForAppending(std::string_view name) try {
  const std::string path = completePath(names_, currentDirectory_, name, false);
  closeAllFiles();
  if (journal_) {
    for (JournalFile& file : *journal_) {
      if (file.path != path || file.fd < 0) continue;
      const AppendPoint point = file.point ? *file.point : findAppendPoint(file.fd, file.created);
      file.point.reset();  // from here on the file may change
      startAppending(file.fd, path, file.created, point);
      open_->journaled = true;
      openName_ = name;
      return;
    }
  }
  bool created = false;
  const AppendOrigin* origin = plannedOrigin(path);
  int fd = -1;
  if (origin != nullptr && !origin->existed) {
    errno = ENOENT;  // the rollback a run makes first removes it
  } else {
    fd = system_.open(path, O_RDWR | commonFlags, 0);
  }
  if (fd < 0) {
    if (errno != ENOENT) raiseFileFailure(FileOperation::OpenExisting, errno);
    if (!directoryExists(system_, path)) raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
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
    fd = system_.open(path, O_RDWR | O_CREAT | O_EXCL | commonFlags, 0666);
    if (fd < 0) raiseFileFailure(FileOperation::Create, errno);
    names_.created(path);
    created = true;
  }
  AppendPoint point;
  try {
    putBack_ = origin;
    point = findAppendPoint(fd, created);
    putBack_ = nullptr;
  } catch (...) {
    putBack_ = nullptr;
    // The refused file is let go, and one that was created for this is removed again.
    system_.close(fd);
    if (created && system_.unlink(path) == 0) names_.removed(path);
    throw;
  }
  startAppending(fd, path, created, point);
  if (plan_ != nullptr && origin != nullptr) plan_->appends.back().putBack = true;
  openName_ = name;
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Append, name, currentDirectory_);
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
ssize_t TextFiles::readPutBack(int fd, char* buffer, std::size_t count, off_t offset) {
  const AppendOrigin& origin = *putBack_;
  std::size_t done = 0;
  if (offset < origin.start) {
    const auto fromFile =
        std::min<std::size_t>(count, static_cast<std::size_t>(origin.start - offset));
    const ssize_t got = readAt(system_, fd, buffer, fromFile, offset);
    if (got < 0) return -1;
    done = static_cast<std::size_t>(got);
    if (done < fromFile) return static_cast<ssize_t>(done);
  }
  const auto at = static_cast<std::size_t>(offset + static_cast<off_t>(done) - origin.start);
  const std::size_t fromJournal =
      at < origin.replaced.size() ? std::min(count - done, origin.replaced.size() - at) : 0;
  std::memcpy(buffer + done, origin.replaced.data() + at, fromJournal);
  return static_cast<ssize_t>(done + fromJournal);
}

TextFiles::AppendPoint TextFiles::findAppendPoint(int fd, bool created) {
  struct stat info {};
  if (system_.fstat(fd, &info) != 0) raiseFileFailure(FileOperation::Read, errno);
  if (!S_ISREG(info.st_mode)) raiseRefusal(failure::PathFileAccessError, kindOf(info));
  if (!created && isReadOnly(info)) raiseRefusal(failure::PathFileAccessError, Refusal::ReadOnly);
  // A dry run holds no lock that could stop a run: it only looks for other programs' locks.
  const int lockError =
      plan_ != nullptr ? lookForLocks(system_, fd, info, true) : lockForWriting(system_, fd);
  if (const int error = lockError; error != 0) {
    raiseFileFailure(FileOperation::OpenExisting, error);
  }

  const off_t length = putBack_ != nullptr ? putBack_->length : info.st_size;
  const auto endLength =
      static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(longestSauceTrailer)));
  std::string end(endLength, '\0');
  const off_t endOffset = length - static_cast<off_t>(endLength);
  const auto readEnd = [&] {
    return putBack_ != nullptr ? readPutBack(fd, end.data(), endLength, endOffset)
                               : readAt(system_, fd, end.data(), endLength, endOffset);
  };
  if (endLength > 0 && readEnd() != static_cast<ssize_t>(endLength)) {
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
  point.writeAt = endOffset + static_cast<off_t>(start);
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
  const ssize_t written = writeAt(system_, file.fd, bytes, count, file.writeAt);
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
  setFailureSubject(error, FileAction::Write, openName_, currentDirectory_);
  throw;
}

void TextFiles::finishAppending() {
  OpenFile& file = *open_;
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
    if (const int error = syncDirectory(system_, directoryOf(path)); error != 0) {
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
  setFailureSubject(error, FileAction::Write, openName_, currentDirectory_);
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
    if (const int error = writeJournal(system_, journalPath_, encodeJournal(origins)); error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
    journalWritten_ = true;
    names_.created(journalPath_);
    for (JournalFile& file : *journal_) {
      if (file.fd >= 0) continue;
      journalSubject_ = {FileAction::Create, file.origin.name};
      const int fd = system_.open(file.path, O_RDWR | O_CREAT | O_EXCL | commonFlags, 0666);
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
  setFailureSubject(error, journalSubject_.first, journalSubject_.second, currentDirectory_);
  throw;
}

void TextFiles::openJournalFiles(const std::vector<std::string_view>& names) {
  for (const std::string_view name : names) {
    journalSubject_ = {FileAction::Append, std::string(name)};
    JournalFile file;
    file.path = completePath(names_, currentDirectory_, name, false);
    file.origin.name = lastPartOf(file.path);
    const int fd = system_.open(file.path, O_RDWR | commonFlags, 0);
    if (fd < 0) {
      if (errno != ENOENT) raiseFileFailure(FileOperation::OpenExisting, errno);
      if (!directoryExists(system_, file.path)) {
        raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
      }
      journal_->push_back(std::move(file));
      continue;
    }
    AppendPoint point;
    try {
      point = findAppendPoint(fd, false);
    } catch (...) {
      system_.close(fd);
      throw;
    }
    file.fd = fd;
    file.origin.existed = true;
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
  const off_t end = open_->writeAt;
  const off_t from = std::max<off_t>(0, end - static_cast<off_t>(text.size()) - 3);
  std::string bytes(static_cast<std::size_t>(end - from), '\0');
  const ssize_t got = readAt(system_, open_->fd, bytes.data(), bytes.size(), from);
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
  setFailureSubject(error, FileAction::Read, openName_, currentDirectory_);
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
    int error = createdAny ? syncDirectory(system_, directoryOf(journalPath_)) : 0;
    if (error == 0 && journalWritten_) error = removeJournal(system_, journalPath_);
    if (error != 0) raiseFileFailure(FileOperation::Write, error);
    names_.removed(journalPath_);
  } catch (...) {
    undoAppends();
    throw;
  }
  letJournalFilesGo();
} catch (RunError& error) {
  setFailureSubject(error, FileAction::Write, rollbackJournalName, currentDirectory_);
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
    if (rollBack(system_, journalPath_, origins, fds) == 0) forgetRolledBack(journalPath_, origins);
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
}

TextFiles::Recovery TextFiles::recoverAppends(const std::vector<std::string_view>& names) try {
  if (currentDirectory_.empty()) return Recovery::NoJournal;
  closeAllFiles();
  journalSubject_ = {FileAction::Read, rollbackJournalName};
  const std::string path = journalPath();
  struct stat info {};
  const int fd = openRegularFile(path, O_NOFOLLOW, info);
  if (fd < 0) {
    if (errno == ENOENT) return Recovery::NoJournal;
    raiseFileFailure(FileOperation::OpenForReading, errno);
  }
  std::string bytes;
  if (info.st_size <= longestJournal) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    if (readAt(system_, fd, bytes.data(), bytes.size(), 0) < 0) {
      const int error = errno;
      system_.close(fd);
      raiseFileFailure(FileOperation::Read, error);
    }
  }
  system_.close(fd);  // it was only read
  auto origins = decodeJournal(bytes);
  const auto named = [&](const AppendOrigin& origin) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return sameNameIgnoringCase(origin.name, name);
    });
  };
  if (origins && !std::all_of(origins->begin(), origins->end(), named)) origins.reset();
  if (plan_ != nullptr) {
    plan_->rollback = PlannedRollback{lastPartOf(path), !origins, {}};
    if (origins) {
      plan_->rollback->origins = *origins;
      plannedOrigins_ = *origins;
      for (const AppendOrigin& origin : *origins) {
        plannedPaths_.push_back(completePath(names_, currentDirectory_, origin.name, false));
      }
    }
    return origins ? Recovery::RolledBack : Recovery::TornJournalRemoved;
  }
  journalSubject_ = {FileAction::Write, rollbackJournalName};
  const int error = origins ? rollBack(system_, path, *origins, {}) : removeJournal(system_, path);
  if (error != 0) raiseFileFailure(FileOperation::Write, error);
  forgetRolledBack(path, origins ? *origins : std::vector<AppendOrigin>{});
  return origins ? Recovery::RolledBack : Recovery::TornJournalRemoved;
} catch (RunError& error) {
  setFailureSubject(error, journalSubject_.first, journalSubject_.second, currentDirectory_);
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
