// Every call that the file layer makes into the operating system goes through this interface,
// so that a test can make any one of them fail with a chosen errno or a short count. Each call
// gives -1 with errno set on failure. The types are this program's own, so that another host
// can implement the same calls; the implementation maps them to the system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmor {

// A position in a file, or a length.
using FileOffset = std::int64_t;

// What makes a file the same file, whatever its names: its device and its number there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { Regular, Directory, SymbolicLink, Other };

// What the system knows of a file, as far as the run asks.
struct FileStatus {
  FileKind kind = FileKind::Other;
  FileIdentity identity;
  FileOffset size = 0;
  std::uint32_t permissions = 0;  // the permission bits, 07777
  std::uint64_t links = 0;
  std::uint32_t owner = 0;  // the owning user's number
  // The last change of its bytes, in nanoseconds since 1970-01-01 00:00 UTC; 0 where the host
  // does not say.
  std::int64_t modified = 0;
};

// How a file is opened: one of the three ways of access, and any of the other flags. Every
// open is closed on exec, takes no controlling terminal and does not wait (a FIFO or a device
// opened by mistake never blocks).
namespace open_flag {
inline constexpr unsigned readOnly = 0;
inline constexpr unsigned writeOnly = 1;
inline constexpr unsigned readWrite = 2;
inline constexpr unsigned create = 4;     // with `exclusive`: only a new file
inline constexpr unsigned exclusive = 8;  // fails with EEXIST when the name exists
inline constexpr unsigned noFollow = 16;  // a symbolic link as the last part fails (ELOOP)
inline constexpr unsigned directory = 32;
// Every write goes to the end of the file, whatever else writes to it: each one whole, never
// mixed with another program's (O_APPEND; FILE_APPEND_DATA on Windows, where such a file is
// shared with every other program, for reading and appending).
inline constexpr unsigned append = 64;
}  // namespace open_flag

// Whole-file locks shared with other processes (flock(2) on this host), always without waiting:
// EWOULDBLOCK while another holds one that stands in the way.
enum class WholeLock { Shared, Exclusive, Unlock };

// Record locks of the open file description (F_OFD_* on this host).
enum class RangeLockType { Read, Write, None };
struct LockRange {
  RangeLockType type = RangeLockType::Write;
  FileOffset start = 0;
  FileOffset length = 0;  // 0: from `start` to any length the file may grow to
  // Of a lock that testRangeLock found: one of an open file description (OFD), not of a
  // process (POSIX). False where the host does not tell them apart.
  bool ofDescription = false;
};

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

  // An absolute path; `permissions` for a file created.
  virtual int open(const std::string& path, unsigned flags, std::uint32_t permissions) = 0;
  // A name in the directory open as `directory`.
  virtual int openAt(int directory, const std::string& name, unsigned flags,
                     std::uint32_t permissions) = 0;
  virtual std::int64_t read(int fd, void* buffer, std::size_t count) = 0;
  virtual std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) = 0;
  virtual std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) = 0;
  // Writes at the file's position, or at its end for a file opened with open_flag::append.
  virtual std::int64_t write(int fd, const void* buffer, std::size_t count) = 0;
  virtual int fstat(int fd, FileStatus& info) = 0;
  // The type of the file system the file open as `fd` lies on (statfs's f_type; 0 where the
  // host has none): 0, or -1 with errno set.
  virtual int fileSystemType(int fd, std::uint64_t& type) = 0;
  // The file at an absolute path; with `followLink` false, a symbolic link itself.
  virtual int stat(const std::string& path, bool followLink, FileStatus& info) = 0;
  // An entry of the directory open as `directory`.
  virtual int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) = 0;
  virtual int ftruncate(int fd, FileOffset length) = 0;
  // Puts the file, or the directory's entries, open as `fd` on stable storage.
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int unlink(const std::string& path) = 0;
  virtual int unlinkAt(int directory, const std::string& name) = 0;
  // Gives the entry `from` of the directory open as `directory` the name `to` there, in place
  // of any file of that name.
  virtual int renameAt(int directory, const std::string& from, const std::string& to) = 0;
  virtual int lockWhole(int fd, WholeLock operation) = 0;
  // Sets `range.type` to None when a lock of its type could be had; else to the type of a lock
  // another holds that stands in the way, with that lock's range.
  virtual int testRangeLock(int fd, LockRange& range) = 0;
  virtual int setRangeLock(int fd, const LockRange& range) = 0;
  // The names in a directory, "." and ".." left out, in the order the system gives them.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  virtual int listDirectoryAt(int directory, std::vector<std::string>& names) = 0;
  // Makes the directory open as `directory` the process's current directory.
  virtual int changeDirectory(int directory) = 0;
  // When the file open as `fd` was created, in seconds since the epoch: none when the file
  // system does not keep it.
  virtual int birthTime(int fd, std::optional<std::int64_t>& seconds) = 0;
  // What the host says of who could have locked a file, for the rule of file_locks.h.
  // Whether a lock here shows no more than that its holder could open the file: an advisory
  // lock, which anyone who may read a file can take (POSIX). False on a host where a lock means
  // that the file is in use (Windows), which the run always respects.
  virtual bool advisoryLocks();
  // Whether the file open as `fd` carries an access ACL, which may let users other than its
  // owner and its group open it whatever its permission bits say: 1 it does, 0 it does not (or
  // its file system keeps none), -1 with errno set.
  virtual int hasAccessAcl(int fd);
  // The device number by which the host's list of every lock (/proc/locks) names the files of
  // the file system of the file open as `fd`, which may differ from the one fstat gives (btrfs
  // numbers each subvolume's files apart): 0, or -1 with errno set: ENOENT when this process
  // cannot learn it (its root is no mount of its own, as in a plain chroot), ENOSYS on a host
  // without such a list. It reads nothing of any other process.
  virtual int lockListDevice(int fd, unsigned& major, unsigned& minor);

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
  // The calls of a walk down a path that resolves no step by its spelling: the directory
  // `name` in the directory open as `directory` (an absolute path when `directory` is -1),
  // opened for reading without following a symbolic link (O_NOFOLLOW | O_DIRECTORY: ELOOP or
  // ENOTDIR for a link); the entry `name` there, its link not followed, or with an empty `name`
  // the file open as `directory` itself; and the target of the link `name` there.
  virtual int openDirectoryAt(int directory, const std::string& name) = 0;
  virtual int entryOwnershipAt(int directory, const std::string& name, EntryOwnership& entry) = 0;
  virtual int readLinkAt(int directory, const std::string& name, std::string& target) = 0;
  // The account of `user` and the groups it belongs to: 0 found, 1 no such account, -1 when the
  // user database cannot be read (errno set).
  virtual int userAccount(std::uint32_t user, UserAccount& account) = 0;
  // setgroups, setgid and setuid; as root, setgid and setuid set every one of the ids (real,
  // effective, saved), so that the switch cannot be undone.
  virtual int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) = 0;
  virtual int setGroup(std::uint32_t group) = 0;
  virtual int setUser(std::uint32_t user) = 0;
  // Whether the process holds any capability, effective or permitted (capget): 1 it does, 0 it
  // holds none, -1 when it cannot be learnt (errno set). A host without capabilities holds none.
  virtual int capabilitiesHeld() = 0;
  // ---- end of identity of the run --------------------------------------------------------------
};

// A file whose permissions have no write bit at all is read-only, whoever runs the program,
// root included: it is neither appended to nor deleted.
inline bool isReadOnly(const FileStatus& info) { return (info.permissions & 0222) == 0; }

// Reasons for a refusal that errno has no name for on every host: device conditions, and a
// name that the host's file system cannot hold. A host that meets one gives its code in
// errno's place, and the file layer reads it as it reads an errno.
namespace host_error {
inline constexpr int NoSuchDrive = 32001;       // the drive or unit does not exist
inline constexpr int NotReady = 32002;          // a disk drive that is not ready
inline constexpr int UnreadableMedium = 32003;  // a medium of a kind the drive cannot read
inline constexpr int WriteFault = 32004;
inline constexpr int OutOfPaper = 32005;
inline constexpr int InvalidName = 32006;  // a character or form the file system refuses
}  // namespace host_error

// Writes the `count` bytes at `offset`, going on after a short count; gives how many the file
// took (fewer when a call takes none), or -1 with errno set on failure.
std::int64_t writeAt(SystemCalls& system, int fd, const char* bytes, std::size_t count,
                     FileOffset offset);
// Writes all of `bytes` at `offset` (the start) of the file open as `fd` and puts them on
// stable storage: 0, or the errno of the failure (ENOSPC when the file takes fewer).
int writeAndSync(SystemCalls& system, int fd, const std::string& bytes, FileOffset offset = 0);
// Reads exactly `count` bytes at `offset` unless the file ends first; -1 on failure.
std::int64_t readAt(SystemCalls& system, int fd, char* buffer, std::size_t count,
                    FileOffset offset);
// Reads the file at `path` whole, from its start until a read gives nothing, into `text`, as a
// file that has no size to go by (one of /proc) is read; at most `most` bytes. 0, or the errno
// of the failure, `text` then holding what was read before it.
int readWholeFile(SystemCalls& system, const std::string& path, std::string& text,
                  std::size_t most = std::string::npos);
// Puts the entries of the directory open as `directory` on stable storage: 0, or the errno of
// the failure. A file system that cannot sync a directory (EINVAL) counts as done.
int syncDirectory(SystemCalls& system, int directory);
// The same for a directory named by its absolute path.
int syncDirectory(SystemCalls& system, const std::string& directory);

// The operating system itself.
SystemCalls& realSystemCalls();

// The process's current directory as an absolute path; empty when it cannot be learnt.
std::string currentWorkingDirectory();

// A directory's path as the operator gave it, in the form the run names paths: absolute paths
// begin with "/" and their parts are joined by "/". On POSIX that is the path itself; on
// Windows an absolute path ("C:\DOORS", "\DOORS" on the current drive, "C:DOORS") becomes
// "/C:/DOORS", and a relative one is left to be joined to the current directory.
std::string operatorPath(const std::string& path);

// The current directory of the drive `letter` in the run's form ("/D:/GAMES"), or none when
// this host has no such drive. POSIX has no drives.
std::optional<std::string> driveDirectory(char letter);

// How long the root of `path`, an absolute path in the run's form, is: the part that ".." cannot
// climb above and that no lookup respells. "/" on POSIX; on Windows also a drive ("/C:") and a
// share ("//server/share").
std::size_t rootLength(std::string_view path);

// An absolute path in the run's form as the operator writes it on this host: on POSIX the path
// itself; on Windows "C:\DOORS" for "/C:/DOORS", "\\server\share\DOORS" for
// "//server/share/DOORS" and "\DOORS" for "/DOORS" on the current drive.
std::string shownPath(const std::string& path);

// Where the operator finds the manual on this host: the manual page on POSIX, the text file
// that the Windows archive holds beside the program.
const char* manualReference();

}  // namespace talmor
