/*
 * Appends to several files as one change that is either kept whole or put back. Control runs from
 * begin, which opens the files, through hold, which only stores the bytes, to write, which puts
 * the journal on disk before it touches a file, and ends in keep or undo. Two fields carry the
 * state: files_ is set while a journal runs, and written_ tells undo whether there is anything to
 * roll back. Failures are raised deep inside, while subject_ notes the file being worked on; the
 * outer handlers of begin and write add it to the error.
 */
#include "files/append_journal.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/checked_open.h"
#include "files/directory_names.h"
#include "files/disk_changes.h"
#include "files/file_failures.h"
#include "files/path_completion.h"
#include "host/file_descriptor.h"

namespace talmor {

std::string journalPath(DirectoryNames& names, const std::string& currentDirectory) {
  return completePath(names, currentDirectory, rollbackJournalName, true);
}

void forgetRolledBack(DirectoryNames& names, const std::string& journal,
                      const std::vector<AppendOrigin>& origins) {
  // An origin holds only the last part of its file's path, so the path is rebuilt from the
  // journal's directory.
  const std::string directory = directoryOf(journal);
  for (const AppendOrigin& origin : origins) {
    // A file that existed before was put back, not removed, so its name stays.
    if (!origin.existed) names.removed(pathIn(directory, origin.name));
  }
  names.removed(journal);
}

AppendJournal::AppendJournal(DirectoryNames& names, DiskChanges& changes)
    : names_(names), system_(names.system()), changes_(changes) {}

// The pointer leads into files_ and is void once letGo resets it. `path` must be spelled as
// completePath gives it, since the comparison is exact.
JournalFile* AppendJournal::file(const std::string& path) {
  if (!files_) return nullptr;
  for (JournalFile& file : *files_) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

void AppendJournal::begin(const std::vector<std::string_view>& names,
                          const std::string& currentDirectory, std::string_view recordStamp) try {
  undo();
  // Set before any file is opened: undo does nothing without it, and the files opened before a
  // failure would stay open and locked.
  files_.emplace();
  stamp_ = std::string(recordStamp);
  try {
    path_ = journalPath(names_, currentDirectory);
    openFiles(names, currentDirectory);
  } catch (...) {
    undo();
    throw;
  }
} catch (RunError& error) {
  setFailureSubject(error, subject_.first, subject_.second, shownPath(currentDirectory));
  throw;
}

// Does nothing without a running journal or with an index out of range. A second call for the same
// file replaces the first one's bytes, it does not add to them.
void AppendJournal::hold(std::size_t index, FileOffset writeAt, std::string lines,
                         std::string trailer) {
  if (!files_ || index >= files_->size()) return;
  JournalFile& file = (*files_)[index];
  file.held = true;
  file.writeAt = writeAt;
  file.lines = std::move(lines);
  file.trailer = std::move(trailer);
}

void AppendJournal::write(const std::string& currentDirectory) try {
  if (!files_ || written_) return;
  try {
    std::vector<AppendOrigin> origins;
    for (JournalFile& file : *files_) {
      if (file.held) {
        // The length the file will have, set before the journal is encoded so that it is recorded
        // there: lines of 40 bytes and a trailer of 10 at offset 100 make 150.
        file.origin.target = file.writeAt + static_cast<FileOffset>(file.lines.size()) +
                             static_cast<FileOffset>(file.trailer.size());
      }
      origins.push_back(file.origin);
    }
    subject_ = {FileAction::Write, rollbackJournalName};
    // The journal lies in the directory: its file system is the directory's.
    FileStatus directory;
    const std::string where = directoryOf(path_);
    const int looked = names_.doorFd() >= 0 && where == names_.doorPath()
                           ? system_.fstat(names_.doorFd(), directory)
                           : system_.stat(where, true, directory);
    if (looked != 0) raiseFileFailure(FileOperation::Write, errno);
    if (const int error = writeJournal(
            names_, path_, encodeJournal(origins, stamp_, directory.identity.device), fd_);
        error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
    // From here on undo rolls back. When writing the journal fails, this is still false and undo
    // only closes the files, which are untouched so far.
    written_ = true;
    names_.created(path_);
    bool createdAny = false;
    for (JournalFile& file : *files_) {
      if (!file.held) continue;
      if (file.fd < 0) {
        subject_ = {FileAction::Create, file.origin.name};
        const int fd = createFile(names_, file.path, open_flag::readWrite, 0644);  // as create does
        if (fd < 0) raiseFileFailure(FileOperation::Create, errno);
        names_.created(file.path);
        // Noted before the append point is looked for: should that fail, undo finds the new file
        // by these two fields and takes it back.
        file.fd = fd;
        file.created = true;
        createdAny = true;
        findAppendPoint(system_, changes_, fd, true);  // held against other programs too
      }
      subject_ = {FileAction::Write, file.shownName.empty() ? file.origin.name : file.shownName};
      // Set before the first byte goes out, because a write that fails halfway may already have
      // changed the file.
      file.written = true;
      file.point.reset();
      FileOffset at = file.writeAt;
      // `at` runs on across both calls, so the trailer lands right behind the lines. Lines of 1200
      // bytes go out as 512, 512 and 176.
      const auto put = [&](const std::string& bytes, bool trailer) {
        // The lines go as the buffer of a file would take them; the trailer in one piece.
        const std::size_t piece = trailer ? std::max<std::size_t>(bytes.size(), 1) : 512;
        for (std::size_t from = 0; from < bytes.size(); from += piece) {
          const std::size_t count = std::min(piece, bytes.size() - from);
          const std::int64_t done =
              trailer ? changes_.writeTrailer(file.fd, bytes.data() + from, count, at)
                      : changes_.writeLines(file.fd, bytes.data() + from, count, at);
          if (done < 0) raiseFileFailure(FileOperation::Write, errno);
          // A short write sets no errno and is not tried again; it counts as a full disk.
          if (static_cast<std::size_t>(done) < count)
            raiseFileFailure(FileOperation::Write, ENOSPC);
          at += done;
        }
      };
      put(file.lines, false);
      put(file.trailer, true);
      if (changes_.sync(file.fd) != 0) raiseFileFailure(FileOperation::Write, errno);
    }
    // A new file's name is on stable storage before anything counts on it.
    if (createdAny) {
      subject_ = {FileAction::Write, rollbackJournalName};
      if (const int error = syncDirectoryAt(names_, directoryOf(path_)); error != 0) {
        raiseFileFailure(FileOperation::Write, error);
      }
    }
  } catch (...) {
    undo();
    throw;
  }
} catch (RunError& error) {
  setFailureSubject(error, subject_.first, subject_.second, shownPath(currentDirectory));
  throw;
}

void AppendJournal::openFiles(const std::vector<std::string_view>& names,
                              const std::string& currentDirectory) {
  for (const std::string_view name : names) {
    subject_ = {FileAction::Append, std::string(name)};
    JournalFile file;
    // Each name adds exactly one entry, in order, and write lists the origins in that same order,
    // so this index fits both hold and the journal.
    file.index = files_->size();
    file.path = completePath(names_, currentDirectory, name, false);
    file.origin.name = lastPartOf(file.path);
    const CheckedOpen opened = openRegularFile(names_, file.path, open_flag::readWrite);
    refuseWhatCannotBeOpened(opened);
    // Let go again if its append point cannot be found.
    FileDescriptor held(system_, opened.fd);
    if (!held.isOpen()) {
      if (opened.error != ENOENT) raiseFileFailure(FileOperation::OpenExisting, opened.error);
      if (!directoryExists(names_, file.path)) {
        raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
      }
      // The entry keeps descriptor -1 and an origin that did not exist; write creates the file
      // only if something is held for it.
      files_->push_back(std::move(file));
      continue;
    }
    AppendPoint point = findAppendPoint(system_, changes_, held.get(), false, &opened.info);
    // The entry owns the descriptor from here, and letGo closes it.
    file.fd = held.release();
    file.origin.existed = true;
    file.origin.identity = opened.info.identity;
    file.origin.length = point.length;
    file.origin.start = point.writeAt;
    file.origin.replaced = point.replaced;
    file.point = std::move(point);
    files_->push_back(std::move(file));
  }
}

void AppendJournal::keep(const std::string& currentDirectory, bool recordReplaced) {
  if (!files_) return;
  // Returns at once when the appends are already made. It stands outside the try because it undoes
  // its own failure and names the file concerned, which the handler below would replace with the
  // journal.
  write(currentDirectory);
  try {
    try {
      if (const int error = written_ ? removeJournal(names_, path_, !recordReplaced) : 0;
          error != 0) {
        raiseFileFailure(FileOperation::Write, error);
      }
      names_.removed(path_);
    } catch (...) {
      // The files are still open and locked here, which the rollback needs, so letGo comes only
      // after the journal is gone.
      undo();
      throw;
    }
  } catch (RunError& error) {
    setFailureSubject(error, FileAction::Write, rollbackJournalName, shownPath(currentDirectory));
    throw;
  }
  letGo();
}

void AppendJournal::undo() {
  if (!files_) return;
  if (written_) {
    // Nothing changes before the journal is written; after that, a file that was opened for
    // appending or created is put back. What cannot be put back stays in the journal.
    std::vector<AppendOrigin> origins;
    // Runs parallel to `origins`: the descriptor at a position belongs to the origin at the same
    // one, so both must be filled together.
    std::vector<int> fds;
    for (const JournalFile& file : *files_) {
      // A file neither written nor created is as it was and needs no putting back.
      if (file.fd < 0 || (!file.written && !file.created)) continue;
      origins.push_back(file.origin);
      fds.push_back(file.fd);
    }
    bool putBack = false;
    // The names are forgotten only on success; otherwise the journal and created files may still
    // be there.
    if (rollBack(names_, path_, origins, fds, putBack) == 0) {
      forgetRolledBack(names_, path_, origins);
    }
  }
  letGo();
}

void AppendJournal::letGo() {
  if (!files_) return;
  // Every file is on stable storage or put back by now: closing them only lets the locks go.
  for (const JournalFile& file : *files_) {
    if (file.fd >= 0) system_.close(file.fd);
  }
  files_.reset();
  written_ = false;
  if (fd_ >= 0) system_.close(fd_);  // its records are on stable storage
  fd_ = -1;
}

}  // namespace talmor
