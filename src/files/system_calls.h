// Every call that the file layer makes into the operating system goes through this interface,
// so that a test can make any one of them fail with a chosen errno or a short count. Each call
// behaves like the POSIX call of its name: -1 with errno set on failure.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talmor {

// ---- Identity of the run: the records of the calls below -------------------------------------
// Host-neutral: numbers as the host gives them, no host header needed to use them.

// The owner and kind of one entry of a path, its symbolic link not followed.
struct EntryOwnership {
  enum class Kind { Directory, SymbolicLink, Other };
  Kind kind = Kind::Other;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;  // the permission bits, 07777 (sticky 01000, group write 020)
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A user's account as the host's user database holds it.
struct UserAccount {
  std::string name;
  std::uint32_t group = 0;            // the primary group
  std::vector<std::uint32_t> groups;  // every group of the user, the primary one too
};
// ---- end of the identity records ---------------------------------------------------------------

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int open(const std::string& path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t count, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) = 0;
  virtual int fstat(int fd, struct stat* info) = 0;
  virtual int stat(const std::string& path, struct stat* info) = 0;
  virtual int lstat(const std::string& path, struct stat* info) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // An entry of the directory open as `directory`, not following a symbolic link.
  virtual int fstatat(int directory, const std::string& name, struct stat* info) = 0;
  virtual int unlinkat(int directory, const std::string& name) = 0;
  // Locks: flock(2), and fcntl(2) with a lock command (F_OFD_GETLK, F_OFD_SETLK, ...).
  virtual int flock(int fd, int operation) = 0;
  virtual int fcntlLock(int fd, int command, struct flock* lock) = 0;
  // The names in a directory, "." and ".." left out, in the order the system gives them.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  virtual int chdir(const std::string& path) = 0;
  virtual int statx(int directory, const std::string& path, int flags, unsigned int mask,
                    struct statx* info) = 0;

  // ---- Identity of the run ---------------------------------------------------------------------
  // Whose rights the process has, and the permanent switch to another user's, as a root run
  // makes it before it touches a door directory owned by somebody else. 0 or -1 with errno set,
  // as the POSIX calls do, unless said otherwise.

  // The effective user id (geteuid); never fails.
  virtual std::uint32_t effectiveUser() = 0;
  // The path's own entry (lstat): its owner, kind, permissions and identity.
  virtual int entryOwnership(const std::string& path, EntryOwnership& entry) = 0;
  // The target of the symbolic link at `path` (readlink).
  virtual int readLink(const std::string& path, std::string& target) = 0;
  // The account of `user` and the groups it belongs to: 0 found, 1 no such account, -1 when the
  // user database cannot be read (errno set).
  virtual int userAccount(std::uint32_t user, UserAccount& account) = 0;
  // setgroups, setgid and setuid; as root, setgid and setuid set every one of the ids (real,
  // effective, saved), so that the switch cannot be undone.
  virtual int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) = 0;
  virtual int setGroup(std::uint32_t group) = 0;
  virtual int setUser(std::uint32_t user) = 0;
  // ---- end of identity of the run --------------------------------------------------------------
};

// A file whose permissions have no write bit at all is read-only, whoever runs the program,
// root included: it is neither appended to nor deleted.
inline bool isReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Writes the `count` bytes at `offset`, going on after a short count; gives how many the file
// took (fewer when a call takes none), or -1 with errno set on failure.
ssize_t writeAt(SystemCalls& system, int fd, const char* bytes, std::size_t count, off_t offset);
// Reads exactly `count` bytes at `offset` unless the file ends first; -1 on failure.
ssize_t readAt(SystemCalls& system, int fd, char* buffer, std::size_t count, off_t offset);
// Puts the entries of a directory on stable storage: 0, or the errno of the failure. A file
// system that cannot sync a directory (EINVAL) counts as done.
int syncDirectory(SystemCalls& system, const std::string& directory);

// The operating system itself.
SystemCalls& realSystemCalls();

// The process's current directory as an absolute path; empty when it cannot be learnt.
std::string currentWorkingDirectory();

}  // namespace talmor
