/*
 * Makes the changes on the disk and hands failures back as errno values, raising nothing itself.
 * Where a file of the directory listing is made or removed, the names are told only after the disk
 * call has succeeded, so a failed change leaves them as they were. The order of the calls is the
 * caller's to keep: the journal has to be on stable storage before a file is created or written.
 */
#include "files/text/disk_changes.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "files/text/append_journal.h"

namespace talmor {

RealDiskChanges::RealDiskChanges(DirectoryNames& names)
    : DiskChanges(false), names_(names), system_(names.system()) {}

int RealDiskChanges::create(const std::string& path) {
  // Never writable by group or others, whatever the umask: the door's other users only read it.
  const int fd = createFile(names_, path, open_flag::readWrite, 0644);
  // Skipped on failure, so errno reaches the caller as createFile left it.
  if (fd >= 0) names_.created(path);
  return fd;
}

int RealDiskChanges::writeAndSync(const JournalFile& file) {
  if (!file.held) return 0;
  FileOffset at = file.writeAt;
  // Moves `at` along as it writes, so the trailer lands right behind the lines: 1200 bytes of
  // lines go as 512, 512 and 176, the trailer at writeAt plus 1200.
  const auto put = [&](const std::string& bytes, bool trailer) {
    // The lines go as the buffer of a file would take them; the trailer in one piece.
    const std::size_t piece = trailer ? std::max<std::size_t>(bytes.size(), 1) : 512;
    for (std::size_t from = 0; from < bytes.size(); from += piece) {
      const std::size_t count = std::min(piece, bytes.size() - from);
      const std::int64_t done = writeAt(system_, file.fd.get(), bytes.data() + from, count, at);
      if (done < 0) return errno;
      // A short count need not set errno, so it is given an error of its own.
      if (static_cast<std::size_t>(done) < count) return ENOSPC;
      at += done;
    }
    return 0;
  };
  if (const int error = put(file.lines, false); error != 0) return error;
  if (const int error = put(file.trailer, true); error != 0) return error;
  return system_.fsync(file.fd.get()) == 0 ? 0 : errno;
}

int RealDiskChanges::writeJournal(const std::string& path, const std::string& bytes,
                                  FileDescriptor& fd) {
  // Qualified, since the plain name would find this member instead of the free function.
  const int error = talmor::writeJournal(names_, path, bytes, fd);
  if (error == 0) names_.created(path);
  return error;
}

int RealDiskChanges::endJournal(const std::string&, const std::string& path, JournalEnd end,
                                const std::vector<AppendOrigin>& origins,
                                const std::vector<int>& fds, bool& putBack, bool& whileReading) {
  // Both flags are set before any return, so the caller never reads an old value.
  whileReading = false;
  putBack = false;
  if (end == JournalEnd::Undone || end == JournalEnd::Found) {
    const int error = rollBack(names_, path, origins, fds, putBack);
    if (error == 0) forgetRolledBack(names_, path, origins);
    return error;
  }
  // Only KeptByRecord goes without the sync: should a power cut bring that journal back, the
  // replaced record already marks it as stale.
  const int error = removeJournal(names_, path, end != JournalEnd::KeptByRecord);
  if (error == 0) names_.removed(path);
  return error;
}

int RealDiskChanges::deleteFile(int directoryFd, const std::string& directory, std::size_t position,
                                const std::string& name, const std::string&) {
  if (system_.unlinkAt(directoryFd, name) != 0) return errno;
  names_.removedAt(directory, position);
  return 0;
}

int RealDiskChanges::syncDirectory(const std::string& path) {
  return syncDirectoryAt(names_, path);
}

int RealDiskChanges::recordMonth(const std::string& directory, std::string_view gameCode,
                                 const MonthRecordChange& change) {
  switch (change.kind) {
    case MonthRecordChange::Kind::Handled:
      return writeMonthRecord(names_, directory, gameCode, change.month);
    case MonthRecordChange::Kind::ResetPending:
      return writeMonthRecord(names_, directory, gameCode, change.month, true);
    case MonthRecordChange::Kind::PutBack:
      break;
  }
  // PutBack alone gets here and uses `before`; the other kinds use `month` and have returned.
  return putBackMonthRecord(names_, directory, gameCode, change.before);
}

int RealDiskChanges::replaceWhole(const ReplacedFile& file, const FileContents& contents) {
  return replaceFile(system_, file, contents);
}

}  // namespace talmor
