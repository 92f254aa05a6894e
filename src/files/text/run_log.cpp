#include "files/text/run_log.h"

#include <cerrno>
#include <utility>

#include "base/failure_policy.h"
#include "files/paths/door_identity.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/paths/path_walk.h"
#include "host/file_descriptor.h"

namespace talmor {

RunLog::~RunLog() = default;

std::string RunLog::reason(int error, bool opened, Refusal refusal, std::string detail) const {
  RunError failure = fileFailure(opened ? FileOperation::Write : FileOperation::Create, error);
  if (refusal != Refusal::Unknown) failure.refusal = refusal;
  failure.detail = std::move(detail);
  setFailureSubject(failure, FileAction::Append, name_, directory_);
  return "the log is not written: " + failureReason(failure) +
         (opened ? "; the rest of the run is not logged" : "");
}

std::string RunLog::open(const std::string& path, int directory, const std::string& directoryPath,
                         std::uint32_t user) {
  name_ = path;
  const std::string name = operatorPath(path);
  const bool absolute = !name.empty() && name.front() == '/';
  directory_ = absolute ? std::string() : shownPath(directoryPath);
  if (name.empty()) return reason(ENOENT, false);
  if (!absolute && directory < 0 && directoryPath.empty()) return reason(ENOENT, false);
  constexpr unsigned flags =
      open_flag::writeOnly | open_flag::create | open_flag::append | open_flag::noFollow;
  constexpr std::uint32_t permissions = 0644;  // less the umask
  int opened = -1;
  bool shared = false;  // the directory that holds it is writable by group or others
  // The directory a relative name is taken from is the door directory the run holds.
  WalkContext context{std::nullopt, directoryPath};
  if (EntryOwnership door; directory >= 0 && system_.entryOwnershipAt(directory, "", door) == 0) {
    context.door = FileIdentity{door.device, door.inode};
  }
  const FileWalk walk =
      walkToFile(system_, absolute ? -1 : directory,
                 absolute || directory >= 0 ? name : pathIn(directoryPath, name), user, context);
  const FileDescriptor held(system_, walk.directory);  // only searched
  if (walk.error == ENOSYS) {
    // A host without the walk opens the path as it is spelt, its links followed.
    opened = system_.open(absolute ? name : pathIn(directoryPath, name),
                          flags & ~open_flag::noFollow, permissions);
  } else if (walk.unsafe) {
    return reason(EACCES, false, Refusal::UnsafeWay, walk.unsafeStep);
  } else if (walk.error != 0) {
    return reason(walk.error, false);
  } else {
    // Only a regular file is a log: a FIFO or a device is never opened.
    FileStatus entry;
    if (system_.statAt(held.get(), walk.name, false, entry) == 0 &&
        entry.kind != FileKind::Regular && entry.kind != FileKind::SymbolicLink) {
      return entry.kind == FileKind::Directory ? reason(EISDIR, false)
                                               : reason(EACCES, false, Refusal::NotARegularFile);
    }
    EntryOwnership holder;
    if (system_.entryOwnershipAt(held.get(), "", holder) != 0) return reason(errno, false);
    shared = (holder.permissions & 022) != 0;
    opened = system_.openAt(held.get(), walk.name, flags, permissions);
    // The walk leaves a last part that is a link only when it is another user's.
    if (opened < 0 && errno == ELOOP) return reason(EACCES, false, Refusal::ForeignLink);
  }
  if (opened < 0) return reason(errno, false);
  // Judged by what was opened (never waiting: no open does), whatever the name held before.
  FileDescriptor log(system_, opened);
  FileStatus info;
  if (system_.fstat(log.get(), info) != 0) return reason(errno, false);
  if (info.kind != FileKind::Regular) return reason(EACCES, false, Refusal::NotARegularFile);
  // As the kernel's protected_regular=2 refuses it: whoever can write the directory could
  // have put that file there, or a link to it, for the run to append to.
  if (shared && info.owner != user) {
    return reason(EACCES, false, Refusal::AccessRefused,
                  "it belongs to " + shownUser(info.owner) +
                      ", not to this run's user, in a directory that group or others can write");
  }
  fd_ = std::move(log);
  return {};
}

std::string RunLog::append(std::string_view line) {
  if (!fd_.isOpen()) return {};
  std::string bytes(line);
  bytes += lineEnd_;
  std::size_t done = 0;
  int error = 0;
  // A file takes a write in part only when it has no room for the rest: the second write says
  // why.
  for (int tries = 0; done < bytes.size() && tries < 2; ++tries) {
    const std::int64_t written = system_.write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(written);
    if (written == 0) error = ENOSPC;
  }
  if (done == bytes.size()) return {};
  if (error == 0) error = ENOSPC;
  fd_.reset();
  return reason(error, true);
}

std::string RunLog::close() {
  const int error = fd_.close();
  if (error == 0) return {};
  return reason(error, true);
}

}  // namespace talmor
