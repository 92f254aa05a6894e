#include "files/text_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files/file_failures.h"
#include "files/path_completion.h"
#include "files/sauce_record.h"
#include "files/system_calls.h"
#include "run/run_error.h"
#include "run/texts.h"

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

// Writes the `count` bytes at `offset`, going on after a short count; gives how many the file
// took (fewer when a call takes none), or -1 on failure.
ssize_t writeAt(SystemCalls& system, int fd, const char* bytes, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written =
        system.pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return -1;
    if (written == 0) break;
    done += static_cast<std::size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

// Reads exactly `count` bytes at `offset` unless the file ends first; -1 on failure.
ssize_t readAt(SystemCalls& system, int fd, char* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        system.pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

TextFiles::TextFiles(SystemCalls& system, std::string currentDirectory)
    : system_(system), currentDirectory_(std::move(currentDirectory)) {}

TextFiles::~TextFiles() { dropOpenFile(); }

void TextFiles::dropOpenFile() {
  if (open_) {
    system_.close(open_->fd);
    open_.reset();
  }
}

void TextFiles::openForReading(std::string_view name) {
  const std::string path = completePath(system_, currentDirectory_, name, false);
  closeAllFiles();
  const int fd = system_.open(path, O_RDONLY | commonFlags, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT && !directoryExists(system_, path)) raiseRunError(failure::PathNotFound);
    raiseFileFailure(FileOperation::OpenForReading, error);
  }
  struct stat info {};
  if (system_.fstat(fd, &info) != 0) {
    const int error = errno;
    system_.close(fd);
    raiseFileFailure(FileOperation::Read, error);
  }
  if (!S_ISREG(info.st_mode)) {
    system_.close(fd);
    raiseRunError(failure::PathFileAccessError);
  }
  open_.emplace();
  open_->fd = fd;
  open_->mode = Mode::Reading;
  open_->path = path;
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

bool TextFiles::atEndOfData() {
  if (!open_ || open_->mode != Mode::Reading) raiseRunError(failure::BadFileNameOrNumber);
  if (open_->next < open_->filled) return false;
  return !fillBuffer();
}

std::string TextFiles::readLine() {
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
}

void TextFiles::openForAppending(std::string_view name) {
  const std::string path = completePath(system_, currentDirectory_, name, false);
  closeAllFiles();
  int fd = system_.open(path, O_RDWR | commonFlags, 0);
  if (fd >= 0) {
    startAppending(fd, path, false);
    return;
  }
  int error = errno;
  if (error != ENOENT) raiseFileFailure(FileOperation::OpenExisting, error);
  if (!directoryExists(system_, path)) raiseRunError(failure::PathNotFound);
  fd = system_.open(path, O_RDWR | O_CREAT | O_EXCL | commonFlags, 0666);
  if (fd < 0) raiseFileFailure(FileOperation::Create, errno);
  startAppending(fd, path, true);
}

void TextFiles::startAppending(int fd, const std::string& path, bool created) {
  // On a refusal the file is let go, and one that was created for this is removed again.
  const auto release = [&] {
    const int error = errno;
    system_.close(fd);
    if (created) system_.unlink(path);
    errno = error;
  };
  struct stat info {};
  if (system_.fstat(fd, &info) != 0) {
    release();
    raiseFileFailure(FileOperation::Read, errno);
  }
  if (!S_ISREG(info.st_mode) || (!created && isReadOnly(info))) {
    release();
    raiseRunError(failure::PathFileAccessError);
  }

  const off_t length = info.st_size;
  const auto endLength =
      static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(longestSauceTrailer)));
  std::string end(endLength, '\0');
  const off_t endOffset = length - static_cast<off_t>(endLength);
  if (endLength > 0 &&
      readAt(system_, fd, end.data(), endLength, endOffset) != static_cast<ssize_t>(endLength)) {
    release();
    raiseFileFailure(FileOperation::Read, errno);
  }

  std::size_t start = end.size();
  std::string trailer;
  if (const auto textEnd = sauceTextEnd(end)) {
    start = *textEnd;
    trailer = end.substr(start);
  } else {
    const std::size_t searchFrom = end.size() - std::min(end.size(), markSearchLength);
    const auto mark = end.find(endOfFileMark, searchFrom);
    if (mark != std::string::npos) start = mark;
  }

  open_.emplace();
  open_->fd = fd;
  open_->mode = Mode::Appending;
  open_->path = path;
  open_->created = created;
  open_->writeAt = endOffset + static_cast<off_t>(start);
  open_->trailer = std::move(trailer);
  if (journal_) {
    journal_->push_back(AppendOrigin{path, created, length, open_->writeAt, end.substr(start)});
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

void TextFiles::writeLine(std::string_view text) {
  if (!open_ || open_->mode != Mode::Appending) raiseRunError(failure::BadFileNameOrNumber);
  bufferBytes(text);
  bufferBytes("\r\n");
}

void TextFiles::syncDirectory(const std::string& directory) {
  const int fd = system_.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) raiseFileFailure(FileOperation::Write, errno);
  const bool synced = system_.fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  system_.close(fd);
  if (!synced) raiseFileFailure(FileOperation::Write, error);
}

void TextFiles::finishAppending() {
  OpenFile& file = *open_;
  flushBuffer();
  if (!file.trailer.empty()) {
    std::string trailer = std::move(file.trailer);
    setSauceFileSize(trailer, static_cast<std::uint32_t>(file.writeAt));
    writeOut(trailer.data(), trailer.size());
  }
  if (system_.fsync(file.fd) != 0) failWrite(errno);
  const int fd = file.fd;
  const bool created = file.created;
  const std::string path = file.path;
  open_.reset();
  if (system_.close(fd) != 0) raiseFileFailure(FileOperation::Write, errno);
  // A new file's name must reach the disk too, or a crash could lose the whole file.
  if (created) syncDirectory(directoryOf(path));
}

void TextFiles::closeAllFiles() {
  if (!open_) return;
  if (open_->mode == Mode::Appending) {
    finishAppending();
  } else {
    dropOpenFile();
  }
}

void TextFiles::beginAppendJournal() { journal_.emplace(); }

void TextFiles::keepAppends() { journal_.reset(); }

void TextFiles::undoAppends() {
  if (!journal_) return;
  dropOpenFile();
  std::vector<AppendOrigin> origins = std::move(*journal_);
  journal_.reset();
  for (auto origin = origins.rbegin(); origin != origins.rend(); ++origin) undo(*origin);
}

// Best effort: this runs on the way to a failure report, which it must not replace.
void TextFiles::undo(const AppendOrigin& origin) {
  if (origin.created) {
    system_.unlink(origin.path);
    return;
  }
  const int fd = system_.open(origin.path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return;
  writeAt(system_, fd, origin.replaced.data(), origin.replaced.size(), origin.start);
  system_.ftruncate(fd, origin.length);
  system_.fsync(fd);
  system_.close(fd);
}

}  // namespace talmor
