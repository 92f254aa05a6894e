// Other programs' locks on the files the run opens, and the run's own lock on a file it writes.
// On this host a DOS sharing or lock violation is another process's lock: a record lock (POSIX
// or open file description, on any range) or an flock. A file system that cannot lock (ENOLCK,
// EINVAL, EOPNOTSUPP) has no locks to respect, and the run carries on there without them.
//
// Whose locks are honoured: a write lock (a record lock of either kind) needs the file open for
// writing, and is always honoured. A read lock or an flock needs no more than reading the file,
// which anybody who can read the door may do: it is honoured only while a process of the run's
// user or of root holds it (SystemCalls::locksOnFile). One that no such process holds is not:
// the run goes on without a lock of its own on the file, and says so (UnhonouredLock). Where the
// host cannot tell who holds a lock, every lock is honoured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/system_calls.h"

namespace talmor {

// Another program's lock the run did not honour, in words for the operator: "a shared flock of
// user 1001 (process 4711)"; empty when there was none.
struct UnhonouredLock {
  std::string words;
};

// Whether the file open as `fd` may be read by a run acting as `user`: 0 when no other program
// holds a record lock of any kind on it, nor an exclusive flock, that is honoured; EAGAIN when
// one does; else the errno of a failed call. A shared flock (another reader's) does not stand
// in the way of reading. The run keeps a shared flock on the file until it is closed, unless a
// lock it does not honour keeps it from one (`unhonoured` says which).
// With `keep` false the flock is let go at once.
int checkLocksForReading(SystemCalls& system, int fd, std::uint32_t user,
                         UnhonouredLock& unhonoured, bool keep = true);

// Locks the file open as `fd` for writing, until it is closed: a write lock of its open file
// description over the whole file, which programs that honour record locks see, and an
// exclusive flock. 0 when both are held (or the file system cannot lock, or a lock not honoured
// keeps the run from them: then it holds neither, and `unhonoured` says which); EAGAIN when
// another program holds a lock on the file that is honoured; else the errno of a failed call.
int lockForWriting(SystemCalls& system, int fd, std::uint32_t user, UnhonouredLock& unhonoured);

// How the locks `locks` on a file (SystemCalls::locksOnFile) stand for a run acting as `user`
// that reads the file (`forWriting` false: a shared flock does not matter) or writes it: EAGAIN
// when one is honoured; else 0, with the first that is not in `unhonoured`. The run's own locks
// are left out.
int judgeLocks(const std::vector<HeldLock>& locks, std::uint32_t user, bool forWriting,
               UnhonouredLock& unhonoured);

// The same for the locks on the file open as `fd`, as the host lists them; EAGAIN, as for any
// lock, where the host cannot list them.
int judgeLockHolders(SystemCalls& system, int fd, std::uint32_t user, bool forWriting,
                     UnhonouredLock& unhonoured);

}  // namespace talmor
