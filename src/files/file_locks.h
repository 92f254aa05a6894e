// Other programs' locks on the files the run opens, and the run's own lock on a file it writes.
// On this host a DOS sharing or lock violation is another process's lock: a record lock (POSIX
// or open file description, on any range) or an flock. A file system that cannot lock (ENOLCK,
// EINVAL, EOPNOTSUPP) has no locks to respect, and the run carries on there without them.
#pragma once

namespace talmor {

class SystemCalls;

// Whether the file open as `fd` may be read: 0 when no other program holds a record lock of
// any kind on it, nor an exclusive flock; EAGAIN when one does; else the errno of a failed
// call. A shared flock (another reader's) does not stand in the way of reading. The run keeps a
// shared flock on the file until it is closed.
// With `keep` false the flock is let go at once.
int checkLocksForReading(SystemCalls& system, int fd, bool keep = true);

// Locks the file open as `fd` for writing, until it is closed: a write lock of its open file
// description over the whole file, which programs that honour record locks see, and an
// exclusive flock. 0 when both are held (or the file system cannot lock); EAGAIN when another
// program holds any lock on the file; else the errno of a failed call.
int lockForWriting(SystemCalls& system, int fd);

}  // namespace talmor
