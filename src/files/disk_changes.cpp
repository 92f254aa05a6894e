#include "files/disk_changes.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "files/checked_open.h"
#include "files/directory_names.h"
#include "files/file_locks.h"
#include "files/held_locks.h"

namespace talmor {

void closeFiles(SystemCalls& system, std::vector<int>& fds) {
  for (int& fd : fds) {
    if (fd >= 0) system.close(fd);  // nothing was written through it, or it is synced
    fd = -1;
  }
}

DiskChanges::LockNote DiskChanges::takeLockNote(int fd) {
  for (auto it = lockNotes_.begin(); it != lockNotes_.end(); ++it) {
    if (it->first != fd) continue;
    LockNote note = std::move(it->second);
    lockNotes_.erase(it);
    return note;
  }
  return {};
}

void DiskChanges::noteLocks(int fd, LockNote note) {
  // What was kept for an earlier file of the same descriptor, never asked for, is not this one's.
  std::erase_if(lockNotes_, [&](const auto& kept) { return kept.first == fd; });
  if (!note.lock.words.empty() || note.flocksUnknown) lockNotes_.emplace_back(fd, std::move(note));
}

RealDiskChanges::RealDiskChanges(DirectoryNames& names)
    : names_(names), system_(names.system()), journal_(names, *this) {}

unsigned RealDiskChanges::writeAccess() const { return open_flag::readWrite; }

DirectoryLock::Outcome RealDiskChanges::lockDirectory(DirectoryLock& lock, int directory,
                                                      std::chrono::milliseconds limit,
                                                      std::chrono::milliseconds pause) {
  return lock.acquire(directory, names_.trustedUser(), limit, pause, false);
}

int RealDiskChanges::holdForReading(int fd, const FileStatus& info) {
  LockNote note;
  const int error = checkLocksForReading(system_, fd, info, names_.trustedUser(), note.lock);
  noteLocks(fd, std::move(note));
  return error;
}

int RealDiskChanges::holdForWriting(int fd, const FileStatus& info) {
  LockNote note;
  const int error = lockForWriting(system_, fd, info, names_.trustedUser(), note.lock);
  noteLocks(fd, std::move(note));
  return error;
}

void RealDiskChanges::holdForDeleting(HeldLocks& locks) { locks.actFor(names_.trustedUser()); }

int RealDiskChanges::create(const std::string& path) {
  // Never writable by group or others, whatever the umask: the door's other users only read it.
  const int fd = createFile(names_, path, open_flag::readWrite, 0644);
  if (fd >= 0) names_.created(path);
  return fd;
}

void RealDiskChanges::removeCreated(const std::string& path) {
  if (removeFile(names_, path) == 0) names_.removed(path);
}

std::int64_t RealDiskChanges::writeLines(int fd, const char* bytes, std::size_t count,
                                         FileOffset offset) {
  return writeAt(system_, fd, bytes, count, offset);
}

std::int64_t RealDiskChanges::writeTrailer(int fd, const char* bytes, std::size_t count,
                                           FileOffset offset) {
  return writeAt(system_, fd, bytes, count, offset);
}

int RealDiskChanges::sync(int fd) { return system_.fsync(fd); }

int RealDiskChanges::close(int fd) { return system_.close(fd); }

int RealDiskChanges::syncDirectory(const std::string& path) {
  return syncDirectoryAt(names_, path);
}

void RealDiskChanges::beginAppends(const std::vector<std::string_view>& names,
                                   const std::string& currentDirectory,
                                   std::string_view recordStamp) {
  journal_.begin(names, currentDirectory, recordStamp);
}

void RealDiskChanges::keepAppends(const std::string& currentDirectory, bool recordReplaced) {
  journal_.keep(currentDirectory, recordReplaced);
}

void RealDiskChanges::undoAppends() { journal_.undo(); }

void RealDiskChanges::holdAppends(std::size_t index, FileOffset writeAt, std::string lines,
                                  std::string trailer) {
  journal_.hold(index, writeAt, std::move(lines), std::move(trailer));
}

void RealDiskChanges::writeAppends(const std::string& currentDirectory) {
  journal_.write(currentDirectory);
}

int RealDiskChanges::removeJournal(const std::string& path, bool) {
  const int error = talmor::removeJournal(names_, path);
  if (error == 0) names_.removed(path);
  return error;
}

int RealDiskChanges::rollBack(const std::string&, const std::string& path,
                              const std::vector<AppendOrigin>& origins, std::vector<int>& fds,
                              bool& putBack, bool& whileReading) {
  whileReading = false;
  const int error = talmor::rollBack(names_, path, origins, fds, putBack);
  closeFiles(system_, fds);
  if (error == 0) forgetRolledBack(names_, path, origins);
  return error;
}

int RealDiskChanges::deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                                const std::string& name, const std::string&) {
  if (system_.unlinkAt(directoryFd, name) != 0) return errno;
  names_.removedAt(directory, position);
  return 0;
}

int RealDiskChanges::markResetPending(const std::string& directory, std::string_view gameCode,
                                      HandledMonth month) {
  return writeMonthRecord(names_, directory, gameCode, month, true);
}

int RealDiskChanges::putBackRecord(const std::string& directory, std::string_view gameCode,
                                   const MonthRecord& before) {
  return putBackMonthRecord(names_, directory, gameCode, before);
}

int RealDiskChanges::replaceWhole(const ReplacedFile& file, const FileContents& contents) {
  return replaceFile(system_, file, contents);
}

int RealDiskChanges::recordMonth(const std::string& directory, std::string_view gameCode,
                                 HandledMonth month) {
  return writeMonthRecord(names_, directory, gameCode, month);
}

}  // namespace talmor
