// One run at a time in a door directory: an exclusive flock on the run's lock file there,
// ".TALMOR.LCK". The directory itself is not locked, for anyone who can read it could lock it
// and so stop every run. The lock file is the run's own on the journal's terms (a regular file
// of one link, of the run's user or of root, that nobody else can write) and when it grants
// nothing to group or others, any of whom could otherwise hold its flock. It is made 0600
// without following a link when it is missing, made again when it is not the run's own, and
// removed only then. A lock taken counts once the name still leads to the file locked; else it
// is taken again on the file the name leads to now, so that two runs never hold the locks of
// two files of that name. A killed run's lock goes with its descriptor. A dry run, which
// changes nothing, takes it shared when it exists and may be opened: dry runs go side by side,
// never beside a run; otherwise the dry run goes on unlocked.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/file_descriptor.h"

namespace talmor {

class SystemCalls;
struct FileStatus;

// The lock file's name in the door directory: hidden, and matched by no pattern of the reset.
inline constexpr const char* runLockFileName = ".TALMOR.LCK";

class DirectoryLock {
 public:
  explicit DirectoryLock(SystemCalls& system) : system_(system) {}
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  enum class Outcome {
    Held,
    CannotLock,  // the lock file cannot be had, or its file system cannot lock
    TimedOut,    // another run still holds it
  };
  // Takes the lock of the door directory open as `directory` for a run acting as `user`:
  // exclusive, or `shared` for a dry run (which never creates, removes or writes the lock
  // file). While another run holds it in a way that stands in the way, tries again every
  // `pause`, for `limit` at the most. What the run should be told about the lock file (one
  // that was not its own and was made again, or a dry run going on unlocked) is left in
  // note(), empty when there is nothing to tell.
  Outcome acquire(int directory, std::uint32_t user, std::chrono::milliseconds limit,
                  std::chrono::milliseconds pause, bool shared = false);
  const std::string& note() const { return note_; }

  // Lets the lock go, when it is held.
  void release();

 private:
  FileDescriptor openForRun(int directory, std::uint32_t user);
  bool removeForeign(int directory);
  FileDescriptor openForDryRun(int directory, std::uint32_t user);

  SystemCalls& system_;
  FileDescriptor fd_{system_};  // held while the lock is: closing it lets the lock go
  std::string note_;
};

}  // namespace talmor
