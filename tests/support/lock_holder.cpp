/*
 * Puts a lock on a file from a forked child, and looks at a file's locks from another, because a
 * process never conflicts with its own POSIX locks. The holder opens, locks, may hand over or
 * change user, and then answers on the ready pipe, for which the constructor waits. The destructor
 * closes the release pipe to let it go, then waits for the end of the ready pipe, which shows that
 * the holder is gone.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace talmor::testing {

namespace {

// lockf waits for a lock in its way, while the other kinds fail at once. It counts from the file
// offset, so its 4 bytes are 0 to 3 on a freshly opened descriptor. Where l_len stays 0, the lock
// runs to the end of the file.
bool takeLock(int fd, LockKind kind) {
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  switch (kind) {
    case LockKind::PosixWrite:
      return ::lockf(fd, F_LOCK, 4) == 0;
    case LockKind::PosixRead:
      lock.l_type = F_RDLCK;
      lock.l_start = 100;
      lock.l_len = 50;
      return ::fcntl(fd, F_SETLK, &lock) == 0;
    case LockKind::OfdWrite:
      lock.l_type = F_WRLCK;
      lock.l_start = 2;
      lock.l_len = 1;
      return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    case LockKind::OfdRead:
      lock.l_type = F_RDLCK;
      return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    case LockKind::FlockExclusive:
      return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    case LockKind::FlockShared:
      return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    case LockKind::OfdReadFirstByte:
      lock.l_type = F_RDLCK;
      lock.l_len = 1;
      return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    case LockKind::PosixWriteFurtherIn:
      lock.l_type = F_WRLCK;
      lock.l_start = 100;
      lock.l_len = 100;
      return ::fcntl(fd, F_SETLK, &lock) == 0;
  }
  return false;
}

}  // namespace

const char* lockKindName(LockKind kind) {
  switch (kind) {
    case LockKind::PosixWrite:
      return "POSIX write lock (lockf)";
    case LockKind::PosixRead:
      return "POSIX read lock on a range";
    case LockKind::OfdWrite:
      return "OFD write lock on one byte";
    case LockKind::OfdRead:
      return "OFD read lock";
    case LockKind::FlockExclusive:
      return "exclusive flock";
    case LockKind::FlockShared:
      return "shared flock";
    case LockKind::OfdReadFirstByte:
      return "OFD read lock on byte 0";
    case LockKind::PosixWriteFurtherIn:
      return "POSIX write lock on bytes 100 to 199";
  }
  return "?";
}

LockHolder::LockHolder(const std::string& path, LockKind kind, HolderOptions options) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const bool directory = ::open(path.c_str(), O_RDONLY | O_DIRECTORY) >= 0;
    const int fd = ::open(path.c_str(), directory || options.readOnly ? O_RDONLY : O_RDWR);
    bool locked = fd >= 0 && takeLock(fd, kind);
    if (options.outlived) {
      // The heir's parent changes once the locker has ended, so the heir answers after the POSIX
      // locks are gone.
      const pid_t locker = ::getpid();
      const pid_t heir = ::fork();
      if (heir != 0) ::_exit(heir > 0 ? 0 : 1);  // the locker ends: its POSIX locks go
      while (::getppid() == locker) ::usleep(1000);
    }
    if (options.user) {
      const gid_t group = *options.user;
      // setuid comes last: once root is given up, the groups could no longer be set.
      if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0) {
        locked = false;
      }
    }
    // As a program of that user started by exec is: its /proc entries its user's to read.
    if (options.user) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    if (locked && options.waiter != nullptr) {
      // The waiter says so itself, holding the lock as its descriptor 3.
      if (::dup2(release[0], 0) == 0 && ::dup2(ready[1], 1) == 1 && ::dup2(fd, 3) == 3) {
        char* const arguments[] = {const_cast<char*>(options.waiter), nullptr};
        ::execv(options.waiter, arguments);
      }
      ::_exit(1);
    }
    // Sent for a failed lock too, so that the constructor gets its answer. With `outlived`, the
    // process number is the heir's.
    const HolderSaid said{locked ? 'y' : 'n', ::getpid(), ::geteuid()};
    if (::write(ready[1], &said, sizeof said) != static_cast<ssize_t>(sizeof said)) ::_exit(1);
    char ignored;
    while (::read(release[0], &ignored, 1) > 0) {
    }
    // Let go of the lock before the end of the process closes the ready pipe: the kernel closes
    // descriptors in order of their numbers, and the pipe's comes first.
    if (fd >= 0) ::close(fd);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  HolderSaid said;
  // A child that ends without answering leaves the pipe at its end, so the read comes up short and
  // counts as no lock.
  if (child_ > 0 && ::read(ready[0], &said, sizeof said) != static_cast<ssize_t>(sizeof said)) {
    said.answer = 'n';
  }
  gone_ = ready[0];  // the holder's end closes when it ends, whichever process it is
  holding_ = said.answer == 'y';
  process_ = said.process;
  effectiveUser_ = said.effectiveUser;
}

LocksSeen locksSeenByAnotherProgram(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Opened afresh: a descriptor inherited through fork would share the caller's flock and meet
    // no conflict.
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) ::_exit(8);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool record = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    const bool flocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::_exit((record ? 1 : 0) | (flocked ? 2 : 0));
  }
  int status = 0;
  // The exit status carries one bit for each kind, so 3 means both. A file that did not open gives
  // 8, and the result is then the same as for no locks seen.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) > 3) {
    return {};
  }
  return {(WEXITSTATUS(status) & 1) != 0, (WEXITSTATUS(status) & 2) != 0};
}

bool flocksCanBeSeen(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  unsigned major = 0;
  unsigned minor = 0;
  const bool known = fd >= 0 && realSystemCalls().lockListDevice(fd, major, minor) == 0;
  if (fd >= 0) ::close(fd);
  return known;
}

LockHolder::~LockHolder() {
  // This must come before the wait, or the child would stay in its read and waitpid would not
  // return. With `outlived`, waitpid just reaps the locker, and the read on gone_ waits for the
  // heir.
  if (release_ >= 0) ::close(release_);
  if (child_ > 0) ::waitpid(child_, nullptr, 0);
  if (gone_ >= 0) {
    // Until the holder, which may be no child of this process, has ended and let go.
    char ignored;
    while (::read(gone_, &ignored, 1) > 0) {
    }
    ::close(gone_);
  }
}

}  // namespace talmor::testing
