#include "files/file_locks.h"

#include <cerrno>

#include "files/file_failures.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// The whole file, from its first byte to any length it may grow to.
LockRange wholeFile(RangeLockType type) { return LockRange{type, 0, 0}; }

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

}  // namespace

int checkLocksForReading(SystemCalls& system, int fd, bool keep) {
  // A write lock would conflict with every lock another process holds, of either kind, on any
  // range: asking whether one could be had shows them all without taking anything.
  LockRange probe = wholeFile(RangeLockType::Write);
  const int error = retried([&] { return system.testRangeLock(fd, probe); });
  if (error != 0 && !fileSystemCannotLock(error)) return error;
  if (error == 0 && probe.type != RangeLockType::None) return EAGAIN;
  const int wholeError = takeWholeLock(system, fd, WholeLock::Shared);
  if (wholeError == 0 && !keep) system.lockWhole(fd, WholeLock::Unlock);
  return wholeError;
}

int lockForWriting(SystemCalls& system, int fd) {
  const LockRange lock = wholeFile(RangeLockType::Write);
  const int error = retried([&] { return system.setRangeLock(fd, lock); });
  if (error == EAGAIN || error == EACCES) return EAGAIN;
  if (error != 0 && !fileSystemCannotLock(error)) return error;
  return takeWholeLock(system, fd, WholeLock::Exclusive);
}

}  // namespace talmor
