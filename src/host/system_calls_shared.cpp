// What every host's system calls share: whole transfers, the whole of a file and the sync of a
// directory.
#include <algorithm>
#include <cerrno>

#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

bool SystemCalls::advisoryLocks() { return false; }

int SystemCalls::hasAccessAcl(int) { return 0; }

int SystemCalls::lockListDevice(int, unsigned&, unsigned&) {
  errno = ENOSYS;
  return -1;
}

namespace {

// Moves `count` bytes at `offset` with `transfer` (a pread or a pwrite), going on after a
// short count and an interruption, until a call moves nothing; how many moved, or -1.
template <typename Transfer>
std::int64_t transferAt(std::size_t count, FileOffset offset, Transfer&& transfer) {
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t moved = transfer(done, count - done, offset + static_cast<FileOffset>(done));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return -1;
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

std::int64_t writeAt(SystemCalls& system, int fd, const char* bytes, std::size_t count,
                     FileOffset offset) {
  return transferAt(count, offset, [&](std::size_t done, std::size_t left, FileOffset at) {
    return system.pwrite(fd, bytes + done, left, at);
  });
}

int writeAndSync(SystemCalls& system, int fd, const std::string& bytes, FileOffset offset) {
  const std::int64_t written = writeAt(system, fd, bytes.data(), bytes.size(), offset);
  if (written < 0) return errno;
  if (static_cast<std::size_t>(written) < bytes.size()) return ENOSPC;
  return system.fsync(fd) == 0 ? 0 : errno;
}

std::int64_t readAt(SystemCalls& system, int fd, char* buffer, std::size_t count,
                    FileOffset offset) {
  return transferAt(count, offset, [&](std::size_t done, std::size_t left, FileOffset at) {
    return system.pread(fd, buffer + done, left, at);
  });
}

int readWholeFile(SystemCalls& system, const std::string& path, std::string& text,
                  std::size_t most) {
  constexpr std::size_t chunk = 16384;
  text.clear();
  // Only read.
  const FileDescriptor file(system, system.open(path, open_flag::readOnly, 0));
  if (!file.isOpen()) return errno;
  while (text.size() < most) {
    const std::size_t had = text.size();
    const std::size_t asked = std::min(chunk, most - had);
    text.resize(had + asked);
    const std::int64_t got = system.read(file.get(), text.data() + had, asked);
    text.resize(had + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
  }
  return 0;
}

int syncDirectory(SystemCalls& system, int directory) {
  return system.fsync(directory) == 0 || errno == EINVAL ? 0 : errno;
}

int syncDirectory(SystemCalls& system, const std::string& directory) {
  // Nothing is written through it.
  const FileDescriptor fd(system,
                          system.open(directory, open_flag::readOnly | open_flag::directory, 0));
  if (!fd.isOpen()) return errno;
  return syncDirectory(system, fd.get());
}

}  // namespace talmor
