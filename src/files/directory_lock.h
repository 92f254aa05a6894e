// One run at a time in a door directory: an exclusive flock on a descriptor of the directory
// itself, so that no lock file is ever left behind, and a killed run's lock goes with it.
#pragma once

#include <chrono>
#include <string>

namespace talmor {

class SystemCalls;

class DirectoryLock {
 public:
  explicit DirectoryLock(SystemCalls& system) : system_(system) {}
  ~DirectoryLock() { release(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  enum class Outcome {
    Held,
    CannotLock,  // the directory cannot be opened, or its file system cannot lock
    TimedOut,    // another run still holds it
  };
  // Takes the lock of the directory open as `directory`, through a descriptor of its own.
  // While another run holds it, tries again every `pause`, for `limit` at the most.
  Outcome acquire(int directory, std::chrono::milliseconds limit, std::chrono::milliseconds pause);

  // Lets the lock go, when it is held.
  void release();

 private:
  SystemCalls& system_;
  int fd_ = -1;
};

}  // namespace talmor
