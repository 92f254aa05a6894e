#include "files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "files/system_calls.h"

namespace talmor {

DirectoryLock::Outcome DirectoryLock::acquire(const std::string& directory,
                                              std::chrono::milliseconds limit,
                                              std::chrono::milliseconds pause, bool shared) {
  release();
  const int fd = system_.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Outcome::CannotLock;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (system_.flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
      fd_ = fd;
      return Outcome::Held;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // ENOLCK, EINVAL, EOPNOTSUPP: this file system has no locks to share with another run.
      system_.close(fd);
      return Outcome::CannotLock;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      system_.close(fd);
      return Outcome::TimedOut;
    }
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
