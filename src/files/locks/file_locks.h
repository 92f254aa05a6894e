// Other programs' locks on the files the run opens, and the run's own lock on a file it writes.
// On this host a DOS sharing or lock violation is another process's lock: a record lock (POSIX
// or open file description, on any range) or an flock. A file system that cannot lock (ENOLCK,
// EINVAL, EOPNOTSUPP) has no locks to respect, and the run carries on there without them.
//
// Which locks count: those that only the door's users could have taken, judged from the lock
// and the file, never from the process that holds it (a process's credentials change with any
// exec of a set-user-ID program, and whoever can read a file may lock it). Only a file of the
// run's user or of root can carry a lock that counts: a file of any other owner may have been
// planted with any modes its owner likes. On such a file a write lock, which needs the file
// open for writing, counts unless others may write the file; a read lock or an flock, which
// needs no more than reading it, counts only when the file grants nothing to others: no
// permission bit for others and no access ACL. A lock that does not count is not waited for:
// the run goes on without a lock of its own on the file, and says so (UnhonouredLock). On a
// host whose locks mean that a file is in use (Windows) every lock counts.
//
// A read lock can hide a write lock from a test for a write lock, which reports one conflicting
// lock of any kind; a test for a read lock, which only write locks conflict with, finds them.
#pragma once

#include <cstdint>
#include <string>

#include "host/system_calls.h"

namespace talmor {

// A lock that another program holds on a file, as the run found it.
enum class LockSeen {
  None,
  PosixWrite,
  OfdWrite,
  PosixRead,
  OfdRead,
  ExclusiveFlock,
  SharedFlock,
  Flock,  // of a kind that could not be told
};

// The permission bits as a sysop writes them for chmod: "0644".
std::string modeText(std::uint32_t permissions);

// A record lock that needs the file open for writing (POSIX or OFD); an exclusive flock is none.
bool isWriteLock(LockSeen lock);

// "a POSIX write lock", "an OFD read lock", "a shared flock", "an flock".
std::string lockWords(LockSeen lock);

// Another program's lock that does not count, in words for the operator, for a reason line
// "NAME is held with WORDS: WHAT THE RUN DID; REMEDY". Empty when there was none.
struct UnhonouredLock {
  std::string words;   // "a shared flock, which does not count, as others may read the file (mode 0644)"
  std::string remedy;  // "a read lock or an flock counts on a file that grants nothing to others (chmod o=)"
};

// Whether `lock`, found on the file open as `fd` whose fstat gave `info`, counts for a run
// acting as `user` (see above): EAGAIN when it does; else 0, with `unhonoured` said (nothing
// for LockSeen::None). The file's ACL and file system are asked only here, when a lock is found.
int judgeLock(SystemCalls& system, int fd, const FileStatus& info, std::uint32_t user,
              LockSeen lock, UnhonouredLock& unhonoured);

// The record lock of another program that a test over the whole file finds, a write lock first
// (see above): LockSeen::None when there is none, or when the file system cannot lock; -1 with
// errno set when a test fails.
int findRecordLock(SystemCalls& system, int fd, LockSeen& lock);

// Whether the file open as `fd` may be read by a run acting as `user`: 0 when no other program
// holds a record lock of any kind on it, nor an exclusive flock, that counts; EAGAIN when one
// does; else the errno of a failed call. A shared flock (another reader's) does not stand in
// the way of reading. The run keeps a shared flock on the file until it is closed, unless a
// lock that does not count keeps it from one (`unhonoured` says which). With `keep` false the
// flock is let go at once.
int checkLocksForReading(SystemCalls& system, int fd, const FileStatus& info, std::uint32_t user,
                         UnhonouredLock& unhonoured, bool keep = true);

// Locks the file open as `fd` for writing, until it is closed: a write lock of its open file
// description over the whole file, which programs that honour record locks see, and an
// exclusive flock. 0 when both are held (or the file system cannot lock, or a lock that does
// not count keeps the run from them: then it holds neither, and `unhonoured` says which);
// EAGAIN when another program holds a lock on the file that counts; else the errno of a failed
// call.
int lockForWriting(SystemCalls& system, int fd, const FileStatus& info, std::uint32_t user,
                   UnhonouredLock& unhonoured);

}  // namespace talmor
