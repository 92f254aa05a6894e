#include "files/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talmor {

namespace {

class RealSystemCalls final : public SystemCalls {
 public:
  int open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    return ::pread(fd, buffer, count, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return ::pwrite(fd, buffer, count, offset);
  }
  int fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int stat(const std::string& path, struct stat* info) override {
    return ::stat(path.c_str(), info);
  }
  int lstat(const std::string& path, struct stat* info) override {
    return ::lstat(path.c_str(), info);
  }
  int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }
  int fstatat(int directory, const std::string& name, struct stat* info) override {
    return ::fstatat(directory, name.c_str(), info, AT_SYMLINK_NOFOLLOW);
  }
  int unlinkat(int directory, const std::string& name) override {
    return ::unlinkat(directory, name.c_str(), 0);
  }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int fcntlLock(int fd, int command, struct flock* lock) override {
    return ::fcntl(fd, command, lock);
  }

  int chdir(const std::string& path) override { return ::chdir(path.c_str()); }
  int statx(int directory, const std::string& path, int flags, unsigned int mask,
            struct statx* info) override {
    return ::statx(directory, path.c_str(), flags, mask, info);
  }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return -1;
    names.clear();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(directory);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      names.emplace_back(entry->d_name);
    }
    const int readError = errno;
    ::closedir(directory);
    if (readError != 0) {
      errno = readError;
      return -1;
    }
    return 0;
  }

  // ---- Identity of the run ---------------------------------------------------------------------
  std::uint32_t effectiveUser() override { return ::geteuid(); }

  int entryOwnership(const std::string& path, EntryOwnership& entry) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    entry.kind = S_ISDIR(info.st_mode)   ? EntryOwnership::Kind::Directory
                 : S_ISLNK(info.st_mode) ? EntryOwnership::Kind::SymbolicLink
                                         : EntryOwnership::Kind::Other;
    entry.user = info.st_uid;
    entry.group = info.st_gid;
    entry.permissions = info.st_mode & 07777;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
    return 0;
  }

  int readLink(const std::string& path, std::string& target) override {
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
      if (length < 0) return -1;
      if (static_cast<std::size_t>(length) < buffer.size()) {
        target.assign(buffer.data(), static_cast<std::size_t>(length));
        return 0;
      }
      if (buffer.size() >= (1u << 20)) {
        errno = ENAMETOOLONG;
        return -1;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  int userAccount(std::uint32_t user, UserAccount& account) override {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error;
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 22)) {
      buffer.resize(buffer.size() * 2);
    }
    if (error != 0) {
      errno = error;
      return -1;
    }
    if (found == nullptr) return 1;
    account.name = entry.pw_name;
    account.group = entry.pw_gid;
    std::vector<gid_t> groups(64);
    for (;;) {
      int count = static_cast<int>(groups.size());
      if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) >= 0) {
        groups.resize(static_cast<std::size_t>(count));
        break;
      }
      // Too small: count says how many there are.
      if (static_cast<std::size_t>(count) <= groups.size()) {
        if (groups.size() >= (1u << 16)) {
          errno = ENOMEM;
          return -1;
        }
        count = static_cast<int>(groups.size() * 2);
      }
      groups.resize(static_cast<std::size_t>(count));
    }
    account.groups.assign(groups.begin(), groups.end());
    return 0;
  }

  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override {
    const std::vector<gid_t> ids(groups.begin(), groups.end());
    return ::setgroups(ids.size(), ids.data());
  }
  int setGroup(std::uint32_t group) override { return ::setgid(group); }
  int setUser(std::uint32_t user) override { return ::setuid(user); }
  // ---- end of identity of the run --------------------------------------------------------------
};

}  // namespace

namespace {

// Moves `count` bytes at `offset` with `transfer` (a pread or a pwrite), going on after a
// short count and an interruption, until a call moves nothing; how many moved, or -1.
template <typename Transfer>
ssize_t transferAt(std::size_t count, off_t offset, Transfer&& transfer) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t moved = transfer(done, count - done, offset + static_cast<off_t>(done));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return -1;
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t writeAt(SystemCalls& system, int fd, const char* bytes, std::size_t count, off_t offset) {
  return transferAt(count, offset, [&](std::size_t done, std::size_t left, off_t at) {
    return system.pwrite(fd, bytes + done, left, at);
  });
}

ssize_t readAt(SystemCalls& system, int fd, char* buffer, std::size_t count, off_t offset) {
  return transferAt(count, offset, [&](std::size_t done, std::size_t left, off_t at) {
    return system.pread(fd, buffer + done, left, at);
  });
}

int syncDirectory(SystemCalls& system, const std::string& directory) {
  const int fd = system.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int error = system.fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  system.close(fd);  // nothing was written through it
  return error;
}

std::string currentWorkingDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

SystemCalls& realSystemCalls() {
  static RealSystemCalls calls;
  return calls;
}

}  // namespace talmor
