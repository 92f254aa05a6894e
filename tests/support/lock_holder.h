// Another program holding a lock on a file: a child process that takes the lock, says so, and
// holds it until the holder is destroyed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace talmor::testing {

enum class LockKind {
  PosixWrite,      // lockf(F_LOCK) on the first bytes, as most Unix programs lock a record
  PosixRead,       // fcntl(F_SETLK) read lock on a range further in
  OfdWrite,        // fcntl(F_OFD_SETLK) write lock on one byte, as DOS emulators lock a region
  OfdRead,         // fcntl(F_OFD_SETLK) read lock over the whole file
  FlockExclusive,  // flock(LOCK_EX)
  FlockShared,     // flock(LOCK_SH), as a reader takes it
  OfdReadFirstByte,     // fcntl(F_OFD_SETLK) read lock on byte 0 only
  PosixWriteFurtherIn,  // fcntl(F_SETLK) write lock on bytes 100 to 199, as a game locks a record
};
const char* lockKindName(LockKind kind);

// Who holds the lock: by default the process that took it, of the test's own user. With `user`,
// the holder switches to that user (which needs root) once it has the file open and, unless
// `outlived`, locked. With `outlived`, the process that locks hands the lock to a child and
// ends before the child says it holds it: a POSIX lock, which is the process's, goes with it;
// an flock or an OFD lock stays with the child's descriptor (of `user` when given).
// With `readOnly`, the file is opened for reading only, as a reader of the door opens it. With
// `waiter`, the holder then runs that program (no arguments), which keeps the lock's descriptor
// as its descriptor 3 and says its effective user: a set-user-ID program that waits for its
// user, as su does at its password prompt (see setuid_waiter.cpp).
struct HolderOptions {
  std::optional<uid_t> user;
  bool outlived = false;
  bool readOnly = false;
  const char* waiter = nullptr;
};

// The message with which a holder says that it holds its lock: a fixed record on a pipe.
struct HolderSaid {
  char answer = 'n';  // 'y' when it holds the lock
  pid_t process = -1;
  uid_t effectiveUser = 0;
};

class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind, HolderOptions options = {});
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child holds the lock.
  bool holding() const { return holding_; }
  // The process that holds the lock in the end.
  pid_t process() const { return process_; }
  // Its effective user, as it said so once it held the lock.
  uid_t effectiveUser() const { return effectiveUser_; }

 private:
  pid_t child_ = -1;
  int release_ = -1;  // closing it lets the child end
  int gone_ = -1;     // at its end once the holder has ended
  bool holding_ = false;
  pid_t process_ = -1;
  uid_t effectiveUser_ = 0;
};

// What another program sees of the locks on a file: a POSIX record lock in its way, an flock
// in its way.
struct LocksSeen {
  bool record = false;
  bool flock = false;
};
LocksSeen locksSeenByAnotherProgram(const std::string& path);

// Whether this process can learn the device by which /proc/locks names the files in
// `directory`: not in a chroot whose root is no mount of its own, where a look that takes no
// lock cannot tell a file's flocks.
bool flocksCanBeSeen(const std::string& directory);

}  // namespace talmor::testing
