#include "files/text/append_journal.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "files/locks/file_holds.h"
#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/text/disk_changes.h"
#include "host/file_descriptor.h"

namespace talmor {

std::string journalPath(DirectoryNames& names, const std::string& currentDirectory) {
  return completePath(names, currentDirectory, rollbackJournalName, true);
}

void forgetRolledBack(DirectoryNames& names, const std::string& journal,
                      const std::vector<AppendOrigin>& origins) {
  const std::string directory = directoryOf(journal);
  for (const AppendOrigin& origin : origins) {
    if (!origin.existed) names.removed(pathIn(directory, origin.name));
  }
  names.removed(journal);
}

AppendJournal::AppendJournal(DirectoryNames& names, DiskChanges& changes, FileHolds& holds)
    : names_(names), system_(names.system()), changes_(changes), holds_(holds) {}

AppendJournal::~AppendJournal() {
  closeAlone();
  letGo();
}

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

JournalFile& AppendJournal::open(const std::string& path, std::string_view shownName) {
  JournalFile* file = this->file(path);
  if (file == nullptr) {
    openAlone(path);
    file = &*alone_;
  } else if (!file->point) {
    // A missing file is created only once the journal is written: it has no bytes yet.
    file->point = !file->fd.isOpen()
                      ? AppendPoint{}
                      : findAppendPoint(system_, holds_, file->fd.get(), file->created);
  }
  file->shownName = std::string(shownName);
  file->opened = true;
  file->left = false;
  file->pending.clear();
  return *file;
}

void AppendJournal::openAlone(const std::string& path) {
  closeAlone();
  JournalFile file;
  file.path = path;
  file.alone = true;
  file.origin.name = lastPartOf(path);
  const AppendOrigin* origin = holds_.plannedOrigin(path);
  CheckedOpen opened;
  if (origin != nullptr && !origin->existed) {
    opened.error = ENOENT;  // the rollback a run makes first removes it
  } else {
    opened = openRegularFile(names_, path, holds_.writeAccess());
  }
  refuseWhatCannotBeOpened(opened);
  FileDescriptor fd(system_, opened.fd);
  if (!fd.isOpen()) {
    if (opened.error != ENOENT) raiseFileFailure(FileOperation::OpenExisting, opened.error);
    if (!directoryExists(names_, path)) raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
    const int made = changes_.create(path);
    if (made == DiskChanges::noFile) {
      file.point = AppendPoint{};  // not made, and so with no descriptor
      alone_ = std::move(file);
      return;
    }
    if (made < 0) raiseFileFailure(FileOperation::Create, errno);
    fd = FileDescriptor(system_, made);
    file.created = true;
  }
  try {
    file.point = findAppendPoint(system_, holds_, fd.get(), file.created,
                                 file.created ? nullptr : &opened.info, origin);
  } catch (...) {
    // The refused file is let go, and one that was created for this is removed again.
    fd.reset();
    if (file.created && removeFile(names_, path) == 0) names_.removed(path);
    throw;
  }
  file.fd = std::move(fd);
  file.origin.existed = !file.created;
  alone_ = std::move(file);
}

void AppendJournal::closeAlone() { alone_.reset(); }

std::int64_t AppendJournal::put(JournalFile& file, const char* bytes, std::size_t count,
                                FileOffset at) {
  if (file.alone) return writeAt(system_, file.fd.get(), bytes, count, at);
  file.pending.append(bytes, count);
  return static_cast<std::int64_t>(count);
}

void AppendJournal::finish(JournalFile& file, FileOffset start, FileOffset end,
                           std::string trailer) {
  if (!file.alone) {
    // Every byte is known now: the journal writes them all once it is written itself.
    if (!file.pending.empty() || !trailer.empty()) {
      file.held = true;
      file.writeAt = start;
      file.lines = std::move(file.pending);
      file.trailer = std::move(trailer);
    }
    file.pending.clear();
    return;
  }
  const int fd = file.fd.get();
  const bool created = file.created;
  const std::string path = file.path;
  const auto fail = [&](int error) {
    closeAlone();
    raiseFileFailure(FileOperation::Write, error);
  };
  if (!trailer.empty()) {
    const std::int64_t written = writeAt(system_, fd, trailer.data(), trailer.size(), end);
    if (written < 0) fail(errno);
    // A short count was retried with the rest; a call that took nothing means the disk is full.
    if (static_cast<std::size_t>(written) < trailer.size()) fail(ENOSPC);
  }
  if (system_.fsync(fd) != 0) fail(errno);
  FileDescriptor synced = std::move(alone_->fd);
  alone_.reset();
  if (const int error = synced.close(); error != 0) raiseFileFailure(FileOperation::Write, error);
  // A new file's name must reach the disk too, or a crash could lose the whole file.
  if (created) {
    if (const int error = changes_.syncDirectory(directoryOf(path)); error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
  }
}

void AppendJournal::leave(JournalFile& file) {
  file.left = true;
  drop(file);
}

void AppendJournal::drop(JournalFile& file) {
  if (file.alone) {
    closeAlone();
    return;
  }
  file.pending.clear();
}

void AppendJournal::write(const std::string& currentDirectory) try {
  if (!files_ || written_) return;
  try {
    std::vector<AppendOrigin> origins;
    for (JournalFile& file : *files_) {
      if (file.held) {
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
    if (const int error = changes_.writeJournal(
            path_, encodeJournal(origins, stamp_, directory.identity.device), fd_);
        error != 0) {
      raiseFileFailure(FileOperation::Write, error);
    }
    written_ = true;
    bool createdAny = false;
    for (JournalFile& file : *files_) {
      if (!file.opened) continue;
      if (file.held && !file.fd.isOpen()) {
        subject_ = {FileAction::Create, file.origin.name};
        const int fd = changes_.create(file.path);
        if (fd < 0 && fd != DiskChanges::noFile) raiseFileFailure(FileOperation::Create, errno);
        file.created = true;
        createdAny = true;
        if (fd >= 0) {
          file.fd = FileDescriptor(system_, fd);
          findAppendPoint(system_, holds_, fd, true);  // held against other programs too
        }
      }
      subject_ = {FileAction::Write, file.shownName.empty() ? file.origin.name : file.shownName};
      file.written = file.held;
      if (const int error = changes_.writeAndSync(file); error != 0) {
        raiseFileFailure(FileOperation::Write, error);
      }
      file.point.reset();
    }
    // A new file's name is on stable storage before anything counts on it.
    if (createdAny) {
      subject_ = {FileAction::Write, rollbackJournalName};
      if (const int error = changes_.syncDirectory(directoryOf(path_)); error != 0) {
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
    file.index = files_->size();
    file.path = completePath(names_, currentDirectory, name, false);
    file.origin.name = lastPartOf(file.path);
    // A file the rollback a run makes first removes is missing for the appends after it.
    const AppendOrigin* putBack = holds_.plannedOrigin(file.path);
    CheckedOpen opened;
    if (putBack != nullptr && !putBack->existed) {
      opened.error = ENOENT;
    } else {
      opened = openRegularFile(names_, file.path, holds_.writeAccess());
    }
    refuseWhatCannotBeOpened(opened);
    // Let go again if its append point cannot be found.
    FileDescriptor held(system_, opened.fd);
    if (!held.isOpen()) {
      if (opened.error != ENOENT) raiseFileFailure(FileOperation::OpenExisting, opened.error);
      if (!directoryExists(names_, file.path)) {
        raiseRefusal(failure::PathNotFound, Refusal::PathMissing);
      }
      files_->push_back(std::move(file));
      continue;
    }
    AppendPoint point = findAppendPoint(system_, holds_, held.get(), false, &opened.info, putBack);
    file.fd = std::move(held);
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
  write(currentDirectory);
  try {
    try {
      bool putBack = false;
      bool whileReading = false;
      if (const int error = written_
                                ? changes_.endJournal(
                                      currentDirectory, path_,
                                      recordReplaced ? JournalEnd::KeptByRecord : JournalEnd::Kept,
                                      {}, {}, putBack, whileReading)
                                : 0;
          error != 0) {
        raiseFileFailure(FileOperation::Write, error);
      }
    } catch (...) {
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
    std::vector<int> fds;
    for (const JournalFile& file : *files_) {
      if (!file.fd.isOpen() || (!file.written && !file.created)) continue;
      origins.push_back(file.origin);
      fds.push_back(file.fd.get());
    }
    bool putBack = false;
    bool whileReading = false;
    changes_.endJournal({}, path_, JournalEnd::Undone, origins, fds, putBack, whileReading);
  }
  letGo();
}

void AppendJournal::letGo() {
  if (!files_) return;
  // Every file is on stable storage or put back by now: closing them only lets the locks go.
  for (JournalFile& file : *files_) file.fd.reset();
  files_.reset();
  written_ = false;
  fd_.reset();  // its records are on stable storage
}

}  // namespace talmor
