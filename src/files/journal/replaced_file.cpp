/*
 * Finds the directory of a file that is written whole, and replaces the file there through a
 * temporary one. findReplacedFile yields an open directory and a name; statReplacedFile and
 * replaceFile work on that pair, so the path is not resolved again between them. replaceWhole
 * pulls the new bytes from a callback piece by piece, and readRegularFile hands out a reader in
 * the same manner, so a large file need not be held in memory.
 */
#include "files/journal/replaced_file.h"

#include <cerrno>

#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "files/paths/path_walk.h"
#include "host/file_descriptor.h"

namespace talmor {

namespace {

std::string newFileName(const std::string& name) { return "." + name + ".new"; }

}  // namespace

ReplacedFile findReplacedFile(SystemCalls& system, int from, const std::string& currentDirectory,
                              const std::string& path, std::uint32_t user, std::string shown) {
  ReplacedFile file;
  file.shown = std::move(shown);
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute || from >= 0) {
    // `from` is the door directory the run holds.
    WalkContext context{std::nullopt, currentDirectory};
    if (EntryOwnership door; from >= 0 && system.entryOwnershipAt(from, "", door) == 0) {
      context.door = FileIdentity{door.device, door.inode};
    }
    const FileWalk walk = walkToFile(system, absolute ? -1 : from, path, user, context);
    // ENOSYS alone means that the host has no such walk, and leads on to the plain open below; any
    // other result, success (0) included, is final.
    if (walk.error != ENOSYS) {
      file.error = walk.error;
      file.unsafe = walk.unsafe;
      file.unsafeStep = walk.unsafeStep;
      file.directory = walk.directory;
      file.name = walk.name;
      return file;
    }
  }
  if (!absolute && currentDirectory.empty()) {
    file.error = ENOENT;
    return file;
  }
  const std::string full = absolute ? path : pathIn(currentDirectory, path);
  file.directory = system.open(directoryOf(full), open_flag::readOnly | open_flag::directory, 0);
  if (file.directory < 0) {
    file.error = errno;
    return file;
  }
  file.name = lastPartOf(full);
  // A path that ends in no name gives no file to replace. The directory is open by now and stays
  // so in the result.
  if (file.name.empty()) file.error = EISDIR;
  return file;
}

int statReplacedFile(SystemCalls& system, const ReplacedFile& file, FileStatus& info) {
  return system.statAt(file.directory, file.name, false, info) == 0 ? 0 : errno;
}

// The callback keeps a reference, so `bytes` must outlive it.
FileContents contentsOf(const std::string& bytes) {
  return [&bytes](const PieceWriter& write) { return write(bytes); };
}

int replaceWhole(SystemCalls& system, int directory, const std::string& name,
                 const std::string& temporary, const FileContents& contents) {
  constexpr unsigned createFlags =
      open_flag::writeOnly | open_flag::create | open_flag::exclusive | open_flag::noFollow;
  // One run at a time holds the door directory, so a new file found here was left by a run
  // that was killed while it wrote: it is nobody's, and goes.
  int fd = system.openAt(directory, temporary, createFlags, 0644);
  if (fd < 0 && errno == EEXIST && system.unlinkAt(directory, temporary) == 0) {
    fd = system.openAt(directory, temporary, createFlags, 0644);
  }
  if (fd < 0) return errno;
  FileDescriptor written(system, fd);
  FileOffset end = 0;
  int error = contents([&](std::string_view piece) {
    const std::int64_t count = writeAt(system, written.get(), piece.data(), piece.size(), end);
    if (count < 0) return errno;
    // A short count comes without an errno and is reported as a full disk, which ends the writing.
    if (static_cast<std::size_t>(count) < piece.size()) return ENOSPC;
    end += count;
    return 0;
  });
  // Synced before the rename: otherwise a crash could leave the final name on a file whose bytes
  // never reached the disk.
  if (error == 0 && system.fsync(written.get()) != 0) error = errno;
  // Closing can report a late write error, so it counts, but it does not hide an earlier one.
  if (const int closed = written.close(); closed != 0 && error == 0) error = closed;
  if (error == 0 && system.renameAt(directory, temporary, name) != 0) error = errno;
  if (error != 0) {
    system.unlinkAt(directory, temporary);  // a half-made copy, or one not put in place
    return error;
  }
  // The new file is in place by now, so an error from here means only that the rename may not last
  // through a crash.
  return syncDirectory(system, directory);
}

int replaceFile(SystemCalls& system, const ReplacedFile& file, const FileContents& contents) {
  return replaceWhole(system, file.directory, file.name, newFileName(file.name), contents);
}

int readRegularFile(DirectoryNames& names, const std::string& path,
                    const std::function<int(std::int64_t size, const PieceReader& reader)>& read) {
  CheckedOpen opened = openRegularFile(names, path, open_flag::readOnly);
  if (opened.notRegular) return EISDIR;
  if (opened.fd < 0) return opened.error;
  SystemCalls& system = names.system();
  const FileDescriptor file(system, opened.fd);  // only read
  return read(opened.info.size, [&](char* buffer, std::size_t count, std::int64_t offset) {
    return readAt(system, file.get(), buffer, count, offset);
  });
}

}  // namespace talmor
