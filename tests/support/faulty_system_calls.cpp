#include "support/faulty_system_calls.h"

#include <cerrno>

namespace talmor::testing {

const char* callName(Call call) {
  switch (call) {
    case Call::Open:
      return "open";
    case Call::Read:
      return "read";
    case Call::Pread:
      return "pread";
    case Call::Pwrite:
      return "pwrite";
    case Call::Fstat:
      return "fstat";
    case Call::Lstat:
      return "lstat";
    case Call::Ftruncate:
      return "ftruncate";
    case Call::Fsync:
      return "fsync";
    case Call::Close:
      return "close";
    case Call::Unlink:
      return "unlink";
    case Call::List:
      return "listDirectory";
  }
  return "?";
}

bool hasCount(Call call) {
  return call == Call::Read || call == Call::Pread || call == Call::Pwrite;
}

std::optional<int> FaultySystemCalls::due(Call call, const std::string& path) {
  calls.push_back(call);
  paths.push_back(path);
  if (!fault_ || faultHit) return std::nullopt;
  std::size_t position = calls.size();
  if (fault_->kind) {
    if (*fault_->kind != call) return std::nullopt;
    position = ++seenOfKind_;
  }
  if (position != fault_->number) return std::nullopt;
  faultHit = true;
  return fault_->error;
}

int FaultySystemCalls::open(const std::string& path, int flags, mode_t mode) {
  if (const auto error = due(Call::Open, path); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.open(path, flags, mode);
}

ssize_t FaultySystemCalls::read(int fd, void* buffer, size_t count) {
  if (const auto error = due(Call::Read)) {
    if (*error == 0) return real_.read(fd, buffer, count / 2);
    errno = *error;
    return -1;
  }
  return real_.read(fd, buffer, count);
}

ssize_t FaultySystemCalls::pread(int fd, void* buffer, size_t count, off_t offset) {
  if (const auto error = due(Call::Pread)) {
    if (*error == 0) return real_.pread(fd, buffer, count / 2, offset);
    errno = *error;
    return -1;
  }
  return real_.pread(fd, buffer, count, offset);
}

ssize_t FaultySystemCalls::pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (const auto error = due(Call::Pwrite)) {
    if (*error == 0) return real_.pwrite(fd, buffer, count / 2, offset);
    errno = *error;
    return -1;
  }
  return real_.pwrite(fd, buffer, count, offset);
}

int FaultySystemCalls::fstat(int fd, struct stat* info) {
  if (const auto error = due(Call::Fstat); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.fstat(fd, info);
}

int FaultySystemCalls::lstat(const std::string& path, struct stat* info) {
  if (const auto error = due(Call::Lstat, path); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.lstat(path, info);
}

int FaultySystemCalls::ftruncate(int fd, off_t length) {
  if (const auto error = due(Call::Ftruncate); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.ftruncate(fd, length);
}

int FaultySystemCalls::fsync(int fd) {
  if (const auto error = due(Call::Fsync); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.fsync(fd);
}

int FaultySystemCalls::close(int fd) {
  if (const auto error = due(Call::Close); error && *error != 0) {
    real_.close(fd);  // as on Linux: the descriptor is gone even when close reports an error
    errno = *error;
    return -1;
  }
  return real_.close(fd);
}

int FaultySystemCalls::unlink(const std::string& path) {
  if (const auto error = due(Call::Unlink, path); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.unlink(path);
}

int FaultySystemCalls::fstatat(int directory, const std::string& name, struct stat* info) {
  if (const auto error = due(Call::Lstat, name); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.fstatat(directory, name, info);
}

int FaultySystemCalls::unlinkat(int directory, const std::string& name) {
  if (const auto error = due(Call::Unlink, name); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.unlinkat(directory, name);
}

int FaultySystemCalls::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (const auto error = due(Call::List, path); error && *error != 0) {
    errno = *error;
    return -1;
  }
  return real_.listDirectory(path, names);
}

}  // namespace talmor::testing
