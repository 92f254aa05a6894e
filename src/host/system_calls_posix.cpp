/*
 * Carries out the operating system calls behind the SystemCalls interface on a POSIX host, mostly
 * by one system call with flags and records translated on the way. The program's own types go in
 * through openFlags and toFlock, and the system's stat records come out through convert and
 * ownershipOf. Failures keep the system's form, -1 with errno set, so helpers that clean up after
 * a failure save errno first. The object holds no state of its own; descriptors belong to the
 * caller, except those a directory listing opens and closes itself. The free functions at the end
 * give this host's answers about paths, roots and drives.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/lock_list_posix.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// The two lowest bits are a number, not separate flags: writeOnly with create and append is 1 + 4
// + 64 = 69, and 69 & 3 gives 1 again. The unused value 3 ends up as read-only.
int openFlags(unsigned flags) {
  int out = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (flags & 3u) {
    case open_flag::writeOnly:
      out |= O_WRONLY;
      break;
    case open_flag::readWrite:
      out |= O_RDWR;
      break;
    default:
      out |= O_RDONLY;
      break;
  }
  if ((flags & open_flag::create) != 0) out |= O_CREAT;
  if ((flags & open_flag::exclusive) != 0) out |= O_EXCL;
  if ((flags & open_flag::noFollow) != 0) out |= O_NOFOLLOW;
  if ((flags & open_flag::directory) != 0) out |= O_DIRECTORY;
  if ((flags & open_flag::append) != 0) out |= O_APPEND;
  return out;
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  return FileKind::Other;
}

// The time of change becomes a single count of nanoseconds: 2 s and 5 ns give 2000000005. The
// seconds are widened to 64 bits before the multiplication, which would overflow 32 bits from the
// third second on.
void convert(const struct stat& from, FileStatus& to) {
  to.kind = kindOf(from.st_mode);
  to.identity = {static_cast<std::uint64_t>(from.st_dev), static_cast<std::uint64_t>(from.st_ino)};
  to.size = static_cast<FileOffset>(from.st_size);
  to.permissions = static_cast<std::uint32_t>(from.st_mode & 07777);
  to.links = static_cast<std::uint64_t>(from.st_nlink);
  to.owner = static_cast<std::uint32_t>(from.st_uid);
  to.modified = static_cast<std::int64_t>(from.st_mtim.tv_sec) * 1000000000 +
                static_cast<std::int64_t>(from.st_mtim.tv_nsec);
}

// Passes on the result of a stat call. On failure `to` keeps its former contents and errno is
// still that of the call.
int statusResult(int result, const struct stat& from, FileStatus& to) {
  if (result == 0) convert(from, to);
  return result;
}

short lockType(RangeLockType type) {
  switch (type) {
    case RangeLockType::Read:
      return F_RDLCK;
    case RangeLockType::Write:
      return F_WRLCK;
    case RangeLockType::None:
      break;
  }
  return F_UNLCK;
}

// The range counts from the beginning of the file (SEEK_SET), so the descriptor's current position
// has no part in it.
struct flock toFlock(const LockRange& range) {
  struct flock lock {};
  lock.l_type = lockType(range.type);
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(range.start);
  lock.l_len = static_cast<off_t>(range.length);
  lock.l_pid = 0;  // must be 0 for the commands of open file description locks
  return lock;
}

// Takes over `directory` and closes it on success and on a read error alike, so the caller must
// not use it afterwards. After an error `names` holds the entries read until then.
int listOpenDirectory(DIR* directory, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    // readdir gives null both at the end and on failure, and leaves errno alone at the end. Only
    // an errno cleared before each call tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names.emplace_back(entry->d_name);
  }
  // Kept before closedir, which may set errno itself.
  const int readError = errno;
  ::closedir(directory);
  if (readError != 0) {
    errno = readError;
    return -1;
  }
  return 0;
}

// The members bear the names of the system's functions, so the calls inside need the leading "::";
// without it, a name such as close would find the member instead.
class RealSystemCalls final : public SystemCalls {
 public:
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override {
    return ::open(path.c_str(), openFlags(flags), static_cast<mode_t>(permissions));
  }
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    return ::openat(directory, name.c_str(), openFlags(flags), static_cast<mode_t>(permissions));
  }
  std::int64_t read(int fd, void* buffer, std::size_t count) override {
    return ::read(fd, buffer, count);
  }
  std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) override {
    return ::pread(fd, buffer, count, static_cast<off_t>(offset));
  }
  std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) override {
    return ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
  }
  std::int64_t write(int fd, const void* buffer, std::size_t count) override {
    return ::write(fd, buffer, count);
  }
  int fstat(int fd, FileStatus& info) override {
    struct stat status {};
    return statusResult(::fstat(fd, &status), status, info);
  }
  int fileSystemType(int fd, std::uint64_t& type) override {
    struct statfs status {};
    if (::fstatfs(fd, &status) != 0) return -1;
    // f_type is a signed type on some machines. Going through 32 unsigned bits keeps a type with
    // its top bit set from being sign-extended: 0x90000000 stays that, and does not become
    // 0xFFFFFFFF90000000.
    type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(status.f_type));
    return 0;
  }
  int stat(const std::string& path, bool followLink, FileStatus& info) override {
    struct stat status {};
    const int result = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    return statusResult(result, status, info);
  }
  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override {
    struct stat status {};
    return statusResult(
        ::fstatat(directory, name.c_str(), &status, followLink ? 0 : AT_SYMLINK_NOFOLLOW), status,
        info);
  }
  int ftruncate(int fd, FileOffset length) override {
    return ::ftruncate(fd, static_cast<off_t>(length));
  }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int renameAt(int directory, const std::string& from, const std::string& to) override {
    return ::renameat(directory, from.c_str(), directory, to.c_str());
  }
  int unlinkAt(int directory, const std::string& name) override {
    // With flags of 0 a directory is not removed; that would take AT_REMOVEDIR.
    return ::unlinkat(directory, name.c_str(), 0);
  }
  int lockWhole(int fd, WholeLock operation) override {
    const int how = operation == WholeLock::Shared      ? LOCK_SH
                    : operation == WholeLock::Exclusive ? LOCK_EX
                                                        : LOCK_UN;
    return ::flock(fd, how | LOCK_NB);
  }
  int testRangeLock(int fd, LockRange& range) override {
    struct flock lock = toFlock(range);
    // The kernel overwrites the record with the lock in the way. When there is none it changes
    // only l_type, to F_UNLCK, so start and length come back as they were asked.
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return -1;
    range.type = lock.l_type == F_UNLCK   ? RangeLockType::None
                 : lock.l_type == F_RDLCK ? RangeLockType::Read
                                          : RangeLockType::Write;
    range.start = static_cast<FileOffset>(lock.l_start);
    range.length = static_cast<FileOffset>(lock.l_len);
    // F_OFD_GETLK names the process of a POSIX lock, and none (-1) for an OFD lock.
    range.ofDescription = range.type != RangeLockType::None && lock.l_pid == -1;
    return 0;
  }
  int setRangeLock(int fd, const LockRange& range) override {
    struct flock lock = toFlock(range);
    // F_OFD_SETLK does not wait: a conflicting lock gives -1 at once. The lock belongs to the open
    // file description, so it lasts until it is released or the last descriptor of that
    // description is closed.
    return ::fcntl(fd, F_OFD_SETLK, &lock);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return -1;
    return listOpenDirectory(directory, names);
  }
  int listDirectoryAt(int directory, std::vector<std::string>& names) override {
    // A descriptor of its own: the listing's reading position is not the caller's.
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* listing = ::fdopendir(fd);
    // fdopendir takes over `fd` only when it succeeds, and closedir then closes it. On failure it
    // is still open and must be closed here.
    if (listing == nullptr) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return listOpenDirectory(listing, names);
  }
  int changeDirectory(int directory) override { return ::fchdir(directory); }
  bool advisoryLocks() override { return true; }
  int hasAccessAcl(int fd) override {
    // A size of 0 asks only for the attribute's length, so no buffer is needed and its mere
    // presence answers the question.
    if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) return 1;
    // No ACL, or a file system that keeps none.
    if (errno == ENODATA || errno == EOPNOTSUPP || errno == ENOTSUP) return 0;
    return -1;
  }
  int lockListDevice(int fd, unsigned& major, unsigned& minor) override {
    return lockListDeviceOf(fd, major, minor);
  }
  int birthTime(int fd, std::optional<std::int64_t>& seconds) override {
    struct statx info {};
    // The empty name with AT_EMPTY_PATH makes statx describe the open file itself.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) != 0) {
      return -1;
    }
    seconds.reset();
    // Some file systems fill the field with the epoch itself rather than leave it out; no
    // file of this program's was made in 1970.
    const bool epoch = info.stx_btime.tv_sec == 0 && info.stx_btime.tv_nsec == 0;
    // stx_mask says which fields the file system really filled in; without that bit `seconds`
    // stays empty and the call still succeeds.
    if ((info.stx_mask & STATX_BTIME) != 0 && !epoch) seconds = info.stx_btime.tv_sec;
    return 0;
  }

  // ---- Identity of the run ---------------------------------------------------------------------
  std::uint32_t effectiveUser() override { return ::geteuid(); }

  int entryOwnership(const std::string& path, EntryOwnership& entry) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    ownershipOf(info, entry);
    return 0;
  }

  int openDirectoryAt(int directory, const std::string& name) override {
    // O_NOFOLLOW covers only the last part of a path. Links in earlier parts would be followed, so
    // a walk must hand over one part at a time.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    return directory < 0 ? ::open(name.c_str(), flags) : ::openat(directory, name.c_str(), flags);
  }

  int entryOwnershipAt(int directory, const std::string& name, EntryOwnership& entry) override {
    struct stat info {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::fstatat(directory, name.c_str(), &info, flags) != 0) return -1;
    ownershipOf(info, entry);
    return 0;
  }

  int readLinkAt(int directory, const std::string& name, std::string& target) override {
    return readLinkWith(target, [&](char* buffer, std::size_t size) {
      return ::readlinkat(directory, name.c_str(), buffer, size);
    });
  }

  static void ownershipOf(const struct stat& info, EntryOwnership& entry) {
    entry.kind = S_ISDIR(info.st_mode)   ? EntryOwnership::Kind::Directory
                 : S_ISLNK(info.st_mode) ? EntryOwnership::Kind::SymbolicLink
                                         : EntryOwnership::Kind::Other;
    entry.user = info.st_uid;
    entry.group = info.st_gid;
    entry.permissions = info.st_mode & 07777;
    entry.device = info.st_dev;
    entry.inode = info.st_ino;
  }

  int readLink(const std::string& path, std::string& target) override {
    return readLinkWith(target, [&](char* buffer, std::size_t size) {
      return ::readlink(path.c_str(), buffer, size);
    });
  }

  // readlink neither ends the text with a null nor reports that it cut it off. A result that fills
  // the buffer is therefore taken as possibly cut and read again at twice the size: a target of
  // 256 bytes fills the first buffer and is accepted at 512.
  template <typename ReadLink>
  static int readLinkWith(std::string& target, ReadLink&& readLinkInto) {
    std::vector<char> buffer(256);
    for (;;) {
      const ssize_t length = readLinkInto(buffer.data(), buffer.size());
      if (length < 0) return -1;
      if (static_cast<std::size_t>(length) < buffer.size()) {
        target.assign(buffer.data(), static_cast<std::size_t>(length));
        return 0;
      }
      // A target that still fills 1 MiB is refused, which bounds the doubling.
      if (buffer.size() >= (1u << 20)) {
        errno = ENAMETOOLONG;
        return -1;
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  // The texts in `entry` point into `buffer`, which must therefore stay alive and unchanged until
  // the name has been copied and the groups fetched. The buffer doubles from 16 KiB to at most 4
  // MiB; if that is too small as well, the caller gets ERANGE.
  int userAccount(std::uint32_t user, UserAccount& account) override {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error;
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 22)) {
      buffer.resize(buffer.size() * 2);
    }
    // getpwuid_r returns its error instead of setting errno, so it is put there for the caller.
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
      // With 64 places and 100 groups the call fails and sets count to 100, and the second round
      // fits. If count does not exceed the present size, the list is doubled instead, up to 65536
      // places, so that each round makes progress.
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

  // A switch of user has to call this first, then setGroup, then setUser: once root's user id is
  // given up, the process may no longer change its groups. An empty list drops every supplementary
  // group.
  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override {
    const std::vector<gid_t> ids(groups.begin(), groups.end());
    return ::setgroups(ids.size(), ids.data());
  }
  int setGroup(std::uint32_t group) override { return ::setgid(group); }
  int setUser(std::uint32_t user) override { return ::setuid(user); }
  int capabilitiesHeld() override {
#ifdef __linux__
    // The raw call, as the kernel gives it: two 32-bit words of each set since version 3.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Each word holds 32 capabilities, so number 33 is bit 1 of the second word, and both words
    // must be looked at. The 0 in the header names the calling thread.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return -1;
    for (const auto& word : data) {
      if (word.effective != 0 || word.permitted != 0) return 1;
    }
#endif
    return 0;
  }
  // ---- end of identity of the run --------------------------------------------------------------
};

}  // namespace

// ERANGE means that the path and its closing null did not fit, and the buffer is doubled from 4096
// bytes. Any other failure, such as a current directory that has been removed, gives the empty
// text at once.
std::string currentWorkingDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string operatorPath(const std::string& path) { return path; }

std::optional<std::string> driveDirectory(char) { return std::nullopt; }

// Counts the leading "/" without looking at the path, so the path must be absolute: an empty one
// would give 1 too.
std::size_t rootLength(std::string_view) { return 1; }

std::string shownPath(const std::string& path) { return path; }

const char* manualReference() { return "talmor(1)"; }

// Built on the first call and shared by all callers; the reference stays valid until the program's
// static objects are destroyed.
SystemCalls& realSystemCalls() {
  static RealSystemCalls calls;
  return calls;
}

}  // namespace talmor
