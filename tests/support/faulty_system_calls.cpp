#include "support/faulty_system_calls.h"

#include <cerrno>
#include <string>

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
    case Call::Stat:
      return "stat";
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
    case Call::Flock:
      return "flock";
    case Call::Fcntl:
      return "fcntl";
    case Call::Chdir:
      return "chdir";
    case Call::Statx:
      return "statx";
    case Call::Owner:
      return "entryOwnership";
    case Call::Readlink:
      return "readLink";
    case Call::Account:
      return "userAccount";
    case Call::SetGroups:
      return "setgroups";
    case Call::SetGid:
      return "setgid";
    case Call::SetUid:
      return "setuid";
    case Call::Rename:
      return "rename";
  }
  return "?";
}

bool hasCount(Call call) {
  return call == Call::Read || call == Call::Pread || call == Call::Pwrite;
}

bool FaultySystemCalls::failing(Call call, const std::string& path, std::size_t* count) {
  calls.push_back(call);
  paths.push_back(path);
  if (!fault_ || faultHit) return false;
  std::size_t position = calls.size();
  if (fault_->kind) {
    if (*fault_->kind != call) return false;
    position = ++seenOfKind_;
  }
  if (position != fault_->number) return false;
  faultHit = true;
  if (fault_->error == 0) {
    if (count != nullptr) *count /= 2;
    return false;
  }
  errno = fault_->error;
  return true;
}

int FaultySystemCalls::open(const std::string& path, unsigned flags, std::uint32_t permissions) {
  return failing(Call::Open, path) ? -1 : real_.open(path, flags, permissions);
}

int FaultySystemCalls::openAt(int directory, const std::string& name, unsigned flags,
                              std::uint32_t permissions) {
  return failing(Call::Open, name) ? -1 : real_.openAt(directory, name, flags, permissions);
}

std::int64_t FaultySystemCalls::read(int fd, void* buffer, std::size_t count) {
  return failing(Call::Read, {}, &count) ? -1 : real_.read(fd, buffer, count);
}

std::int64_t FaultySystemCalls::pread(int fd, void* buffer, std::size_t count, FileOffset offset) {
  return failing(Call::Pread, {}, &count) ? -1 : real_.pread(fd, buffer, count, offset);
}

std::int64_t FaultySystemCalls::pwrite(int fd, const void* buffer, std::size_t count,
                                       FileOffset offset) {
  return failing(Call::Pwrite, {}, &count) ? -1 : real_.pwrite(fd, buffer, count, offset);
}

int FaultySystemCalls::fstat(int fd, FileStatus& info) {
  return failing(Call::Fstat) ? -1 : real_.fstat(fd, info);
}

int FaultySystemCalls::stat(const std::string& path, bool followLink, FileStatus& info) {
  return failing(followLink ? Call::Stat : Call::Lstat, path) ? -1
                                                              : real_.stat(path, followLink, info);
}

int FaultySystemCalls::statAt(int directory, const std::string& name, bool followLink,
                              FileStatus& info) {
  return failing(followLink ? Call::Stat : Call::Lstat, name)
             ? -1
             : real_.statAt(directory, name, followLink, info);
}

int FaultySystemCalls::ftruncate(int fd, FileOffset length) {
  return failing(Call::Ftruncate) ? -1 : real_.ftruncate(fd, length);
}

int FaultySystemCalls::fsync(int fd) { return failing(Call::Fsync) ? -1 : real_.fsync(fd); }

int FaultySystemCalls::close(int fd) {
  if (!failing(Call::Close)) return real_.close(fd);
  const int error = errno;
  real_.close(fd);  // as on Linux: the descriptor is gone even when close reports an error
  errno = error;
  return -1;
}

int FaultySystemCalls::unlink(const std::string& path) {
  return failing(Call::Unlink, path) ? -1 : real_.unlink(path);
}

int FaultySystemCalls::renameAt(int directory, const std::string& from, const std::string& to) {
  return failing(Call::Rename, to) ? -1 : real_.renameAt(directory, from, to);
}

int FaultySystemCalls::unlinkAt(int directory, const std::string& name) {
  return failing(Call::Unlink, name) ? -1 : real_.unlinkAt(directory, name);
}

int FaultySystemCalls::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return failing(Call::List, path) ? -1 : real_.listDirectory(path, names);
}

int FaultySystemCalls::listDirectoryAt(int directory, std::vector<std::string>& names) {
  return failing(Call::List) ? -1 : real_.listDirectoryAt(directory, names);
}

int FaultySystemCalls::lockWhole(int fd, WholeLock operation) {
  return failing(Call::Flock) ? -1 : real_.lockWhole(fd, operation);
}

int FaultySystemCalls::testRangeLock(int fd, LockRange& range) {
  return failing(Call::Fcntl) ? -1 : real_.testRangeLock(fd, range);
}

int FaultySystemCalls::setRangeLock(int fd, const LockRange& range) {
  return failing(Call::Fcntl) ? -1 : real_.setRangeLock(fd, range);
}

int FaultySystemCalls::changeDirectory(int directory) {
  return failing(Call::Chdir) ? -1 : real_.changeDirectory(directory);
}

int FaultySystemCalls::birthTime(int fd, std::optional<std::int64_t>& seconds) {
  std::size_t answers = 1;  // "cut short" to none: the answer lacks the birth time
  if (failing(Call::Statx, {}, &answers)) return -1;
  const int result = real_.birthTime(fd, seconds);
  if (result == 0 && answers == 0) seconds.reset();
  return result;
}

// ---- Identity of the run
// -------------------------------------------------------------------------

std::uint32_t FaultySystemCalls::effectiveUser() {
  return effectiveUserAs ? *effectiveUserAs : real_.effectiveUser();
}

int FaultySystemCalls::entryOwnership(const std::string& path, EntryOwnership& entry) {
  return failing(Call::Owner, path) ? -1 : real_.entryOwnership(path, entry);
}

int FaultySystemCalls::readLink(const std::string& path, std::string& target) {
  return failing(Call::Readlink, path) ? -1 : real_.readLink(path, target);
}

int FaultySystemCalls::userAccount(std::uint32_t user, UserAccount& account) {
  return failing(Call::Account) ? -1 : real_.userAccount(user, account);
}

int FaultySystemCalls::setSupplementaryGroups(const std::vector<std::uint32_t>& groups) {
  // Appended piece by piece: g++ 12 at -O3 misreads a literal + a temporary as overlapping.
  std::string list = "setgroups ";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(groups[i]);
  }
  switches.push_back(list);
  if (failing(Call::SetGroups)) return -1;
  return switchForReal ? real_.setSupplementaryGroups(groups) : 0;
}

int FaultySystemCalls::setGroup(std::uint32_t group) {
  std::string entry = "setgid ";
  entry += std::to_string(group);
  switches.push_back(entry);
  if (failing(Call::SetGid)) return -1;
  return switchForReal ? real_.setGroup(group) : 0;
}

int FaultySystemCalls::setUser(std::uint32_t user) {
  std::string entry = "setuid ";
  entry += std::to_string(user);
  switches.push_back(entry);
  if (failing(Call::SetUid)) return -1;
  if (switchForReal) return real_.setUser(user);
  effectiveUserAs = user;
  return 0;
}

}  // namespace talmor::testing
