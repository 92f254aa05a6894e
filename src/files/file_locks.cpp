#include "files/file_locks.h"

#include <algorithm>
#include <cerrno>

#include "files/file_failures.h"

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

std::string kindWords(const HeldLock& lock) {
  switch (lock.kind) {
    case HeldLock::Kind::Flock:
      return lock.write ? "an exclusive flock" : "a shared flock";
    case HeldLock::Kind::Ofd:
      return lock.write ? "an OFD write lock" : "an OFD read lock";
    case HeldLock::Kind::Posix:
      break;
  }
  return lock.write ? "a POSIX write lock" : "a POSIX read lock";
}

std::string lockWords(const HeldLock& lock) {
  std::string words = kindWords(lock);
  bool any = false;
  for (const HeldLock::Holder& holder : lock.holders) {
    if (holder.thisProcess) continue;
    words += (any ? ", " : " of ") + std::string("user ") + std::to_string(holder.user) +
             " (process " + std::to_string(holder.process) + ")";
    any = true;
  }
  if (!any) words += " whose holder cannot be seen";
  return words;
}

}  // namespace

int judgeLocks(const std::vector<HeldLock>& locks, std::uint32_t user, bool forWriting,
               UnhonouredLock& unhonoured) {
  const HeldLock* first = nullptr;
  for (const HeldLock& lock : locks) {
    const bool own = !lock.holders.empty() &&
                     std::all_of(lock.holders.begin(), lock.holders.end(),
                                 [](const HeldLock::Holder& h) { return h.thisProcess; });
    if (own) continue;
    const bool record = lock.kind != HeldLock::Kind::Flock;
    if (!forWriting && !record && !lock.write) continue;  // another reader's shared flock
    if (record && lock.write) return EAGAIN;
    const bool trusted = std::any_of(
        lock.holders.begin(), lock.holders.end(), [&](const HeldLock::Holder& h) {
          return !h.thisProcess && (h.user == user || h.user == 0);
        });
    if (trusted) return EAGAIN;
    if (first == nullptr) first = &lock;
  }
  // None to honour: a lock the first look saw has gone meanwhile, or it is one not honoured.
  if (first != nullptr) unhonoured.words = lockWords(*first);
  return 0;
}

int checkLocksForReading(SystemCalls& system, int fd, std::uint32_t user,
                         UnhonouredLock& unhonoured, bool keep) {
  // A write lock would conflict with every lock another process holds, of either kind, on any
  // range: asking whether one could be had shows them all without taking anything.
  LockRange probe = wholeFile(RangeLockType::Write);
  const int error = retried([&] { return system.testRangeLock(fd, probe); });
  if (error != 0 && !fileSystemCannotLock(error)) return error;
  if (error == 0 && probe.type == RangeLockType::Write) return EAGAIN;
  if (error == 0 && probe.type == RangeLockType::Read) {
    return judgeLockHolders(system, fd, user, false, unhonoured);
  }
  const int wholeError = takeWholeLock(system, fd, WholeLock::Shared);
  if (wholeError == EAGAIN) return judgeLockHolders(system, fd, user, false, unhonoured);
  if (wholeError == 0 && !keep) system.lockWhole(fd, WholeLock::Unlock);
  return wholeError;
}

int lockForWriting(SystemCalls& system, int fd, std::uint32_t user, UnhonouredLock& unhonoured) {
  const LockRange lock = wholeFile(RangeLockType::Write);
  const int error = retried([&] { return system.setRangeLock(fd, lock); });
  if (error == EAGAIN || error == EACCES) return judgeLockHolders(system, fd, user, true, unhonoured);
  if (error != 0 && !fileSystemCannotLock(error)) return error;
  const int wholeError = takeWholeLock(system, fd, WholeLock::Exclusive);
  if (wholeError != EAGAIN) return wholeError;
  // The record lock is let go first, so that it is not counted as another's.
  if (error == 0) system.setRangeLock(fd, wholeFile(RangeLockType::None));
  return judgeLockHolders(system, fd, user, true, unhonoured);
}

// Who holds the file's locks decides: EAGAIN, 0 with `unhonoured` said, or, where the host
// cannot tell, EAGAIN as for any lock.
int judgeLockHolders(SystemCalls& system, int fd, std::uint32_t user, bool forWriting,
                 UnhonouredLock& unhonoured) {
  std::vector<HeldLock> locks;
  if (system.locksOnFile(fd, locks) != 0) return EAGAIN;
  return judgeLocks(locks, user, forWriting, unhonoured);
}


}  // namespace talmor
