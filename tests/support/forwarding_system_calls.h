// The real system calls, or any others, passed on one by one: the base of the test doubles that
// change a few of them. Each call first asks `admits`, which may log it, stop it or cut its
// count; a call it refuses gives -1 without reaching the wrapped calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/system_calls.h"

namespace talmor::testing {

// The kinds of call, as the doubles log and fail them: a call on a name in an open directory is
// of the kind of the call by path (openAt is an Open, statAt a Stat or an Lstat, unlinkAt an
// Unlink), and a stat that does not follow a link is an Lstat.
enum class Call {
  Open,
  Read,
  Pread,
  Pwrite,
  Write,
  Fstat,
  Stat,
  Lstat,
  Ftruncate,
  Fsync,
  Close,
  Unlink,
  List,
  Flock,  // lockWhole
  Fcntl,  // testRangeLock and setRangeLock
  Chdir,  // changeDirectory
  Statx,  // birthTime
  // The identity of the run
  Owner,     // entryOwnership
  Readlink,  // readLink
  Account,   // userAccount
  SetGroups,
  SetGid,
  SetUid,
  Rename,
  OpenDirectory,  // openDirectoryAt: a step of a walk down a path (entryOwnershipAt is an
                 // Owner, readLinkAt a Readlink)
  Capabilities,  // capabilitiesHeld
  Xattr,       // hasAccessAcl
  LockDevice,  // lockListDevice
  Statfs,  // fileSystemType
};

const char* callName(Call call);

class ForwardingSystemCalls : public SystemCalls {
 public:
  explicit ForwardingSystemCalls(SystemCalls& wrapped) : wrapped_(wrapped) {}

  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override;
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override;
  std::int64_t read(int fd, void* buffer, std::size_t count) override;
  std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) override;
  std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) override;
  std::int64_t write(int fd, const void* buffer, std::size_t count) override;
  int fstat(int fd, FileStatus& info) override;
  int fileSystemType(int fd, std::uint64_t& type) override;
  int stat(const std::string& path, bool followLink, FileStatus& info) override;
  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override;
  int ftruncate(int fd, FileOffset length) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int unlink(const std::string& path) override;
  int unlinkAt(int directory, const std::string& name) override;
  int renameAt(int directory, const std::string& from, const std::string& to) override;
  int lockWhole(int fd, WholeLock operation) override;
  int testRangeLock(int fd, LockRange& range) override;
  int setRangeLock(int fd, const LockRange& range) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int listDirectoryAt(int directory, std::vector<std::string>& names) override;
  int changeDirectory(int directory) override;
  int birthTime(int fd, std::optional<std::int64_t>& seconds) override;
  bool advisoryLocks() override;
  int hasAccessAcl(int fd) override;
  int lockListDevice(int fd, unsigned& major, unsigned& minor) override;

  // ---- Identity of the run: effectiveUser never fails, and is passed on without asking.
  std::uint32_t effectiveUser() override;
  int entryOwnership(const std::string& path, EntryOwnership& entry) override;
  int readLink(const std::string& path, std::string& target) override;
  int openDirectoryAt(int directory, const std::string& name) override;
  int entryOwnershipAt(int directory, const std::string& name, EntryOwnership& entry) override;
  int readLinkAt(int directory, const std::string& name, std::string& target) override;
  int userAccount(std::uint32_t user, UserAccount& account) override;
  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override;
  int setGroup(std::uint32_t group) override;
  int setUser(std::uint32_t user) override;
  int capabilitiesHeld() override;

 protected:
  // Whether the call of kind `call` goes on to the wrapped calls; when it does not, the call
  // fails with the errno this set. `path` is the path or name the call was given (empty for
  // one that takes none; the name it renames to for renameAt); `count` points at the count of
  // a read or a write, which may be lowered to cut the call short, and is null for the others.
  // The base admits every call.
  virtual bool admits(Call call, const std::string& path, std::size_t* count);

  SystemCalls& wrapped() { return wrapped_; }

 private:
  SystemCalls& wrapped_;
};

}  // namespace talmor::testing
