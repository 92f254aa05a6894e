// A descriptor the run owns: closed through its system calls when the owner goes, unless it is
// released first. The close of a descriptor dropped so is not checked, and leaves errno as it
// was, so that a failure's errno outlives the cleanup after it: it is for descriptors that were
// only read, examined or locked. Where a close can lose written bytes, close() checks it.
// It may be a member of a class, and is the one way a descriptor outlives a scope outside the
// host layer. A close never throws: a test's system calls that kill the run at a close record
// the kill there, and fail every later call.
#pragma once

#include <cerrno>
#include <utility>

#include "host/system_calls.h"

namespace talmor {

class FileDescriptor {
 public:
  // Owns `fd`, which may be -1 (none, as a failed open gives).
  explicit FileDescriptor(SystemCalls& system, int fd = -1) : system_(&system), fd_(fd) {}
  // Holds none, and has no system calls until a descriptor is moved into it.
  FileDescriptor() = default;
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept
      : system_(other.system_), fd_(std::exchange(other.fd_, -1)) {}
  // Drops the descriptor held (as the destructor does) and takes over `other`'s.
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      system_ = other.system_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, or -1.
  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

  // Gives the descriptor up to the caller, who closes it from now on.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor now: 0, or the errno of the failed close (the descriptor is gone
  // either way). 0 when none is held.
  int close() {
    if (fd_ < 0) return 0;
    return system_->close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  }

  // Drops the descriptor held, unchecked, errno kept.
  void reset() noexcept {
    if (fd_ < 0) return;
    const int error = errno;
    system_->close(std::exchange(fd_, -1));
    errno = error;
  }

 private:
  SystemCalls* system_ = nullptr;
  int fd_ = -1;
};

}  // namespace talmor
