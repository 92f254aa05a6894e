#include "files/directory_lock.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

DirectoryLock::Outcome DirectoryLock::acquire(int directory, std::chrono::milliseconds limit,
                                              std::chrono::milliseconds pause, bool shared) {
  release();
  // A description of its own, so that letting the lock go is closing it; closed here unless
  // the lock is held.
  FileDescriptor fd(system_,
                    system_.openAt(directory, ".", open_flag::readOnly | open_flag::directory, 0));
  if (!fd.isOpen()) return Outcome::CannotLock;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (system_.lockWhole(fd.get(), shared ? WholeLock::Shared : WholeLock::Exclusive) == 0) {
      fd_ = fd.release();
      return Outcome::Held;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // ENOLCK, EINVAL, EOPNOTSUPP: this file system has no locks to share with another run.
      return Outcome::CannotLock;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Outcome::TimedOut;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
  }
}

void DirectoryLock::release() {
  if (fd_ < 0) return;
  // Closing the only descriptor lets the lock go; nothing was written through it.
  system_.close(fd_);
  fd_ = -1;
}

}  // namespace talmor
