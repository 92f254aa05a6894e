// One run at a time in a door directory: an exclusive flock on a descriptor of the directory
// itself, so that no lock file is ever left behind, and a killed run's lock goes with it. A
// dry run, which changes nothing, takes it shared: dry runs go side by side, never beside a run.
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
  // Takes the lock of the directory open as `directory`, exclusive or `shared`, through a
  // descriptor of its own. While another run holds it in a way that stands in the way, tries
  // again every `pause`, for `limit` at the most.
  Outcome acquire(int directory, std::chrono::milliseconds limit, std::chrono::milliseconds pause,
                  bool shared = false);

  // Lets the lock go, when it is held.
  void release();

 private:
  SystemCalls& system_;
  int fd_ = -1;
};

}  // namespace talmor
