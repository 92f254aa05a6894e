// The real system calls with one of them made to fail: the Nth call of the run, or the Nth
// call of one kind, fails with a chosen errno or, where the call has a count, is cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/system_calls.h"

namespace talmor::testing {

enum class Call {
  Open,
  Read,
  Pread,
  Pwrite,
  Fstat,
  Stat,
  Lstat,
  Ftruncate,
  Fsync,
  Close,
  Unlink,
  List,
  Flock,
  Fcntl,
  Chdir,
  Statx,
  // The identity of the run
  Owner,     // entryOwnership
  Readlink,  // readLink
  Account,   // userAccount
  SetGroups,
  SetGid,
  SetUid,
  Rename
};

const char* callName(Call call);
// Whether a short count is a way for the call to misbehave.
bool hasCount(Call call);

class FaultySystemCalls final : public SystemCalls {
 public:
  explicit FaultySystemCalls(SystemCalls& real = realSystemCalls()) : real_(real) {}

  // The Nth call (counting from 1) of any kind, or of `kind` when given, fails with `error`;
  // with error 0 it is cut to half its count instead.
  void failCall(std::size_t number, int error, std::optional<Call> kind = std::nullopt) {
    fault_ = Fault{number, error, kind};
  }

  // Every call made so far, in order, and the path that each call that takes one was given.
  std::vector<Call> calls;
  std::vector<std::string> paths;
  bool faultHit = false;

  // The identity of the run: the effective user the run is told it has (the real one when
  // none), and the switch to another, which is logged in `switches` ("setgroups 10,20",
  // "setgid 10", "setuid 64000") and, unless `switchForReal`, answered with success without
  // effect, so that an in-process run never changes the identity of the test itself.
  std::optional<std::uint32_t> effectiveUserAs;
  bool switchForReal = false;
  std::vector<std::string> switches;

  // A call on a name in an open directory is logged with the name as its path, as the call
  // of its kind by path: openAt as open, statAt as stat or lstat, unlinkAt as unlink.
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override;
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override;
  std::int64_t read(int fd, void* buffer, std::size_t count) override;
  std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) override;
  std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) override;
  int fstat(int fd, FileStatus& info) override;
  // Logged as stat when it follows a link, as lstat when not.
  int stat(const std::string& path, bool followLink, FileStatus& info) override;
  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override;
  int ftruncate(int fd, FileOffset length) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int unlink(const std::string& path) override;
  int unlinkAt(int directory, const std::string& name) override;
  // Logged with the name it renames to.
  int renameAt(int directory, const std::string& from, const std::string& to) override;
  // Logged as flock and fcntl.
  int lockWhole(int fd, WholeLock operation) override;
  int testRangeLock(int fd, LockRange& range) override;
  int setRangeLock(int fd, const LockRange& range) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int listDirectoryAt(int directory, std::vector<std::string>& names) override;
  // Logged as chdir.
  int changeDirectory(int directory) override;
  // Logged as statx. With error 0 the call succeeds without a birth time, as on a file system
  // that keeps none.
  int birthTime(int fd, std::optional<std::int64_t>& seconds) override;

  // ---- Identity of the run ---------------------------------------------------------------------
  std::uint32_t effectiveUser() override;
  int entryOwnership(const std::string& path, EntryOwnership& entry) override;
  int readLink(const std::string& path, std::string& target) override;
  int userAccount(std::uint32_t user, UserAccount& account) override;
  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override;
  int setGroup(std::uint32_t group) override;
  int setUser(std::uint32_t user) override;

 private:
  struct Fault {
    std::size_t number;
    int error;
    std::optional<Call> kind;
  };
  // Logs the call. When it is the one to misbehave: fails it (true, errno set), or halves
  // `count` to cut it short.
  bool failing(Call call, const std::string& path = {}, std::size_t* count = nullptr);

  SystemCalls& real_;
  std::optional<Fault> fault_;
  std::size_t seenOfKind_ = 0;
};

}  // namespace talmor::testing
