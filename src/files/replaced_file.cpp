#include "files/replaced_file.h"

#include <cerrno>

#include "files/checked_open.h"
#include "files/directory_names.h"
#include "files/path_completion.h"
#include "files/path_walk.h"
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
  if (file.name.empty()) file.error = EISDIR;
  return file;
}

int statReplacedFile(SystemCalls& system, const ReplacedFile& file, FileStatus& info) {
  return system.statAt(file.directory, file.name, false, info) == 0 ? 0 : errno;
}

int replaceFile(SystemCalls& system, const ReplacedFile& file, const std::string& bytes) {
  const std::string temporary = newFileName(file.name);
  constexpr unsigned createFlags =
      open_flag::writeOnly | open_flag::create | open_flag::exclusive | open_flag::noFollow;
  int fd = system.openAt(file.directory, temporary, createFlags, 0644);
  if (fd < 0 && errno == EEXIST && system.unlinkAt(file.directory, temporary) == 0) {
    fd = system.openAt(file.directory, temporary, createFlags, 0644);
  }
  if (fd < 0) return errno;
  FileDescriptor written(system, fd);
  int error = writeAndSync(system, written.get(), bytes);
  if (const int closed = written.close(); closed != 0 && error == 0) error = closed;
  if (error == 0 && system.renameAt(file.directory, temporary, file.name) != 0) error = errno;
  if (error != 0) {
    system.unlinkAt(file.directory, temporary);  // a half-made copy, or one not put in place
    return error;
  }
  return syncDirectory(system, file.directory);
}

int readWholeFile(DirectoryNames& names, const std::string& path, std::string& bytes) {
  CheckedOpen opened = openRegularFile(names, path, open_flag::readOnly);
  if (opened.notRegular) return EISDIR;
  if (opened.fd < 0) return opened.error;
  SystemCalls& system = names.system();
  const FileDescriptor file(system, opened.fd);  // only read
  bytes.assign(static_cast<std::size_t>(opened.info.size), '\0');
  const std::int64_t got = readAt(system, file.get(), bytes.data(), bytes.size(), 0);
  if (got < 0) return errno;
  bytes.resize(static_cast<std::size_t>(got));
  return 0;
}

}  // namespace talmor
