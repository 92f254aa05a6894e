#include "files/locks/directory_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "files/locks/file_locks.h"
#include "files/paths/checked_open.h"
#include "files/paths/file_failures.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

const std::string lockFileName = runLockFileName;

// Why the lock file that `info` describes is not the run's own: the terms of every file the
// run keeps (whyNotOwnFile), and, where anybody who may read a file can lock it (advisory
// locks), that it grants nothing to group or others, whose flock would stop every run.
std::string whyNotOwnLockFile(SystemCalls& system, const FileStatus& info, std::uint32_t user) {
  if (std::string why = whyNotOwnFile(info, user); !why.empty()) return why;
  if ((info.permissions & 077u) == 0 || !system.advisoryLocks()) return {};
  return "it grants access to group or others (mode " + modeText(info.permissions) + ")";
}

}  // namespace

// Removes the lock file that note_ says is not the run's own; when it cannot be, note_ says so
// instead, and that the run goes on unlocked.
bool DirectoryLock::removeForeign(int directory) {
  if (system_.unlinkAt(directory, lockFileName) == 0 || errno == ENOENT) return true;
  const std::string why = refusalText(errno);
  note_ = note_.substr(0, note_.rfind(": it is removed and made again")) +
          ": it cannot be removed (" + why + "), and the run goes on without the lock";
  return false;
}

// The lock file open for a run, made (again) when it is missing or not the run's own; none when
// it cannot be had.
FileDescriptor DirectoryLock::openForRun(int directory, std::uint32_t user) {
  // Twice at the most: another run may make the file between the look and the creation.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileStatus entry;
    if (system_.statAt(directory, lockFileName, false, entry) == 0) {
      if (const std::string why = whyNotOwnLockFile(system_, entry, user); !why.empty()) {
        note_ = "the lock file " + lockFileName + " was not this run's own (" + why +
                "): it is removed and made again";
        if (!removeForeign(directory)) return FileDescriptor(system_);
      } else {
        FileDescriptor fd(system_, system_.openAt(directory, lockFileName,
                                                  open_flag::readWrite | open_flag::noFollow, 0));
        FileStatus opened;
        if (fd.isOpen() && system_.fstat(fd.get(), opened) == 0 &&
            opened.identity == entry.identity && whyNotOwnLockFile(system_, opened, user).empty()) {
          return fd;
        }
        if (!fd.isOpen() && errno == EACCES) {
          // Root's, made before the run acted as the door's owner: this user cannot lock it.
          note_ = "the lock file " + lockFileName + " cannot be opened (" + refusalText(EACCES) +
                  "): it is removed and made again";
          if (!removeForeign(directory)) return FileDescriptor(system_);
        } else if (!fd.isOpen() && errno != ENOENT && errno != ELOOP) {
          return FileDescriptor(system_);
        } else {
          continue;  // it changed between the look and the open: looked at again
        }
      }
    } else if (errno != ENOENT) {
      return FileDescriptor(system_);
    }
    FileDescriptor made(system_, system_.openAt(directory, lockFileName,
                                                open_flag::readWrite | open_flag::create |
                                                    open_flag::exclusive | open_flag::noFollow,
                                                0600));
    if (made.isOpen() || errno != EEXIST) return made;
  }
  return FileDescriptor(system_);
}

// The lock file open for a dry run, which only reads it; none, with the note said, when the
// dry run goes on unlocked.
FileDescriptor DirectoryLock::openForDryRun(int directory, std::uint32_t user) {
  const auto unlocked = [&](const std::string& why) {
    note_ = "the dry run goes on without the lock of the door directory: " + why;
    return FileDescriptor(system_);
  };
  FileStatus entry;
  if (system_.statAt(directory, lockFileName, false, entry) != 0) {
    if (errno == ENOENT) return unlocked("it has no lock file " + lockFileName + " yet");
    return unlocked("its lock file " + lockFileName + " cannot be examined (" + refusalText(errno) +
                    ")");
  }
  if (const std::string why = whyNotOwnLockFile(system_, entry, user); !why.empty()) {
    return unlocked("its lock file " + lockFileName + " is not this run's own (" + why + ")");
  }
  FileDescriptor fd(system_, system_.openAt(directory, lockFileName,
                                            open_flag::readOnly | open_flag::noFollow, 0));
  FileStatus opened;
  if (!fd.isOpen()) {
    return unlocked("its lock file " + lockFileName + " cannot be opened (" + refusalText(errno) +
                    ")");
  }
  if (system_.fstat(fd.get(), opened) != 0 || opened.identity != entry.identity) {
    return unlocked("its lock file " + lockFileName + " changed while it was opened");
  }
  return fd;
}

DirectoryLock::Outcome DirectoryLock::acquire(int directory, std::uint32_t user,
                                              std::chrono::milliseconds limit,
                                              std::chrono::milliseconds pause, bool shared) {
  release();
  note_.clear();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A description of its own, so that letting the lock go is closing it; closed here unless
    // the lock is held.
    FileDescriptor fd = shared ? openForDryRun(directory, user) : openForRun(directory, user);
    if (!fd.isOpen()) return Outcome::CannotLock;
    for (;;) {
      if (system_.lockWhole(fd.get(), shared ? WholeLock::Shared : WholeLock::Exclusive) == 0) {
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        // ENOLCK, EINVAL, EOPNOTSUPP: this file system has no locks to share with another run.
        return Outcome::CannotLock;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return Outcome::TimedOut;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
    // The lock counts only while the name leads to the file locked: a run that found the file
    // foreign meanwhile made it anew, and two runs must never hold two files of that name.
    FileStatus named;
    FileStatus locked;
    if (system_.statAt(directory, lockFileName, false, named) == 0 &&
        system_.fstat(fd.get(), locked) == 0 && named.identity == locked.identity) {
      fd_ = std::move(fd);
      return Outcome::Held;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Outcome::TimedOut;
  }
}

void DirectoryLock::release() {
  // Closing the only descriptor lets the lock go; nothing was written through it.
  fd_.reset();
}

}  // namespace talmor
