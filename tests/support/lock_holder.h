// Another program holding a lock on a file: a child process that takes the lock, says so, and
// holds it until the holder is destroyed.
#pragma once

#include <sys/types.h>

#include <string>

namespace talmor::testing {

enum class LockKind {
  PosixWrite,      // lockf(F_LOCK) on the first bytes, as most Unix programs lock a record
  PosixRead,       // fcntl(F_SETLK) read lock on a range further in
  OfdWrite,        // fcntl(F_OFD_SETLK) write lock on one byte, as DOS emulators lock a region
  OfdRead,         // fcntl(F_OFD_SETLK) read lock over the whole file
  FlockExclusive,  // flock(LOCK_EX)
  FlockShared,     // flock(LOCK_SH), as a reader takes it
};
const char* lockKindName(LockKind kind);

class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child holds the lock.
  bool holding() const { return holding_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;  // closing it lets the child end
  bool holding_ = false;
};

// What another program sees of the locks on a file: a POSIX record lock in its way, an flock
// in its way.
struct LocksSeen {
  bool record = false;
  bool flock = false;
};
LocksSeen locksSeenByAnotherProgram(const std::string& path);

}  // namespace talmor::testing
