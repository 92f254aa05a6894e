#include "files/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "files/system_calls.h"

namespace talmor {

namespace {

bool cannotLock(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// The whole file, from its first byte to any length it may grow to.
struct flock wholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;  // must be 0 for the commands of open file description locks
  return lock;
}

int recordLock(SystemCalls& system, int fd, int command, struct flock& lock) {
  int result;
  do {
    result = system.fcntlLock(fd, command, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// 0 when the flock was taken, EAGAIN when another holds one that stands in its way.
int takeFlock(SystemCalls& system, int fd, int operation) {
  int result;
  do {
    result = system.flock(fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  if (errno == EWOULDBLOCK) return EAGAIN;
  return cannotLock(errno) ? 0 : errno;
}

}  // namespace

int checkLocksForReading(SystemCalls& system, int fd, bool keep) {
  // A write lock would conflict with every lock another process holds, of either kind, on any
  // range: asking whether one could be had shows them all without taking anything.
  struct flock probe = wholeFile(F_WRLCK);
  const int error = recordLock(system, fd, F_OFD_GETLK, probe);
  if (error != 0 && !cannotLock(error)) return error;
  if (error == 0 && probe.l_type != F_UNLCK) return EAGAIN;
  const int flockError = takeFlock(system, fd, LOCK_SH);
  if (flockError == 0 && !keep) system.flock(fd, LOCK_UN);
  return flockError;
}

int lockForWriting(SystemCalls& system, int fd) {
  struct flock lock = wholeFile(F_WRLCK);
  const int error = recordLock(system, fd, F_OFD_SETLK, lock);
  if (error == EAGAIN || error == EACCES) return EAGAIN;
  if (error != 0 && !cannotLock(error)) return error;
  return takeFlock(system, fd, LOCK_EX);
}

}  // namespace talmor
