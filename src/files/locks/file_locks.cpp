#include "files/locks/file_locks.h"

#include <cerrno>
#include <cstdio>

#include "files/paths/file_failures.h"

namespace talmor {

namespace {

// The whole file, from its first byte to any length it may grow to.
LockRange wholeFile(RangeLockType type) { return LockRange{type, 0, 0, false}; }

// 0, or the errno of the call's failure, tried again after an interruption.
template <typename Call>
int retried(Call&& call) {
  int result;
  do {
    result = call();
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// 0 when the lock was taken, EAGAIN when another holds one that stands in its way.
int takeWholeLock(SystemCalls& system, int fd, WholeLock operation) {
  const int error = retried([&] { return system.lockWhole(fd, operation); });
  if (error == 0) return 0;
  if (error == EWOULDBLOCK) return EAGAIN;
  return fileSystemCannotLock(error) ? 0 : error;
}

LockSeen writeLockOf(const LockRange& found) {
  return found.ofDescription ? LockSeen::OfdWrite : LockSeen::PosixWrite;
}

// File systems without Unix modes, whose owner and modes come from the mount's options:
// vfat (and msdos), exFAT, ntfs3 and the older ntfs driver.
bool modesFromMount(std::uint64_t type) {
  return type == 0x4d44 || type == 0x2011bab0 || type == 0x7366746e || type == 0x5346544e;
}

}  // namespace

std::string modeText(std::uint32_t permissions) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(permissions & 07777u));
  return text;
}

bool isWriteLock(LockSeen lock) { return lock == LockSeen::PosixWrite || lock == LockSeen::OfdWrite; }

std::string lockWords(LockSeen lock) {
  switch (lock) {
    case LockSeen::PosixWrite:
      return "a POSIX write lock";
    case LockSeen::OfdWrite:
      return "an OFD write lock";
    case LockSeen::PosixRead:
      return "a POSIX read lock";
    case LockSeen::OfdRead:
      return "an OFD read lock";
    case LockSeen::ExclusiveFlock:
      return "an exclusive flock";
    case LockSeen::SharedFlock:
      return "a shared flock";
    case LockSeen::Flock:
      return "an flock";
    case LockSeen::None:
      break;
  }
  return "no lock";
}

int judgeLock(SystemCalls& system, int fd, const FileStatus& info, std::uint32_t user,
              LockSeen lock, UnhonouredLock& unhonoured) {
  if (lock == LockSeen::None) return 0;
  if (!system.advisoryLocks()) return EAGAIN;
  const bool write = isWriteLock(lock);
  std::uint64_t type = 0;
  const bool fromMount = system.fileSystemType(fd, type) == 0 && modesFromMount(type);
  const auto notCounted = [&](const std::string& why, const std::string& remedy) {
    unhonoured.words = lockWords(lock) + ", which does not count, as " + why;
    unhonoured.remedy = remedy;
    return 0;
  };
  if (info.owner != user && info.owner != 0) {
    return notCounted(
        "the file belongs to user " + std::to_string(info.owner) +
            (fromMount ? " (the mount's uid=)" : "") + ", neither this run's user nor root",
        fromMount ? "a lock counts on a file of this run's user or root (the mount's uid= sets "
                    "the owner of every file there)"
                  : "a lock counts only on a file of this run's user or root");
  }
  const std::string wanted = write ? "a write lock counts on a file that others may not write"
                                   : "a read lock or an flock counts on a file that grants "
                                     "nothing to others";
  if (const int acl = system.hasAccessAcl(fd); acl != 0) {
    const std::string why = acl > 0 ? "the file has an access ACL"
                                    : "it cannot be learnt whether the file has an access ACL (" +
                                          refusalText(errno) + ")";
    return notCounted(why, wanted + " and has no access ACL (setfacl -b, " +
                               (write ? "chmod o-w)" : "chmod o=)"));
  }
  const std::uint32_t others = info.permissions & (write ? 02u : 07u);
  if (others == 0) return EAGAIN;
  const std::string mode = "mode " + modeText(info.permissions) +
                           (fromMount ? ", from the mount's umask=" : "");
  return notCounted(
      (write ? "others may write the file (" : "the file grants others access (") + mode + ")",
      wanted + (fromMount ? " (the mount's umask= sets the modes of every file there)"
                          : write ? " (chmod o-w)" : " (chmod o=)"));
}

int findRecordLock(SystemCalls& system, int fd, LockSeen& lock) {
  lock = LockSeen::None;
  // A write lock would conflict with every record lock another holds, of either kind, on any
  // range, but the test names only one of them.
  LockRange any = wholeFile(RangeLockType::Write);
  if (const int error = retried([&] { return system.testRangeLock(fd, any); }); error != 0) {
    if (fileSystemCannotLock(error)) return 0;
    errno = error;
    return -1;
  }
  if (any.type == RangeLockType::None) return 0;
  if (any.type == RangeLockType::Write) {
    lock = writeLockOf(any);
    return 0;
  }
  // A read lock was named: only a write lock stands in the way of a read lock.
  LockRange writing = wholeFile(RangeLockType::Read);
  if (const int error = retried([&] { return system.testRangeLock(fd, writing); }); error != 0) {
    errno = error;
    return -1;
  }
  lock = writing.type != RangeLockType::None ? writeLockOf(writing)
         : any.ofDescription                 ? LockSeen::OfdRead
                                             : LockSeen::PosixRead;
  return 0;
}

int checkLocksForReading(SystemCalls& system, int fd, const FileStatus& info, std::uint32_t user,
                         UnhonouredLock& unhonoured, bool keep) {
  LockSeen record;
  if (findRecordLock(system, fd, record) != 0) return errno;
  if (record != LockSeen::None) return judgeLock(system, fd, info, user, record, unhonoured);
  const int wholeError = takeWholeLock(system, fd, WholeLock::Shared);
  if (wholeError == EAGAIN) {
    return judgeLock(system, fd, info, user, LockSeen::ExclusiveFlock, unhonoured);
  }
  if (wholeError == 0 && !keep) system.lockWhole(fd, WholeLock::Unlock);
  return wholeError;
}

int lockForWriting(SystemCalls& system, int fd, const FileStatus& info, std::uint32_t user,
                   UnhonouredLock& unhonoured) {
  const LockRange lock = wholeFile(RangeLockType::Write);
  int error = 0;
  // A lock in the way may go between the try and the look: tried again then, a few times.
  for (int attempt = 0;; ++attempt) {
    error = retried([&] { return system.setRangeLock(fd, lock); });
    if (error != EAGAIN && error != EACCES) break;
    LockSeen record;
    if (findRecordLock(system, fd, record) != 0) return errno;
    if (record != LockSeen::None) return judgeLock(system, fd, info, user, record, unhonoured);
    if (attempt == 2) return EAGAIN;
  }
  if (error != 0 && !fileSystemCannotLock(error)) return error;
  const int wholeError = takeWholeLock(system, fd, WholeLock::Exclusive);
  if (wholeError != EAGAIN) return wholeError;
  // Neither lock is kept when the flock cannot be had.
  if (error == 0) system.setRangeLock(fd, wholeFile(RangeLockType::None));
  // Which flock: another reader's shared one lets this description take one too.
  LockSeen flock = LockSeen::ExclusiveFlock;
  if (const int shared = takeWholeLock(system, fd, WholeLock::Shared); shared == 0) {
    flock = LockSeen::SharedFlock;
    system.lockWhole(fd, WholeLock::Unlock);
  } else if (shared != EAGAIN) {
    flock = LockSeen::Flock;
  }
  return judgeLock(system, fd, info, user, flock, unhonoured);
}

}  // namespace talmor
