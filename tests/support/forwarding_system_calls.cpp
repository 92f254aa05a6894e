#include "support/forwarding_system_calls.h"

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
    case Call::Write:
      return "write";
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
    case Call::OpenDirectory:
      return "openDirectoryAt";
    case Call::Capabilities:
      return "capget";
    case Call::Xattr:
      return "fgetxattr";
    case Call::LockDevice:
      return "lockListDevice";
    case Call::Statfs:
      return "statfs";
  }
  return "?";
}

bool ForwardingSystemCalls::admits(Call, const std::string&, std::size_t*) { return true; }

int ForwardingSystemCalls::open(const std::string& path, unsigned flags,
                                std::uint32_t permissions) {
  return admits(Call::Open, path, nullptr) ? wrapped_.open(path, flags, permissions) : -1;
}

int ForwardingSystemCalls::openAt(int directory, const std::string& name, unsigned flags,
                                  std::uint32_t permissions) {
  return admits(Call::Open, name, nullptr) ? wrapped_.openAt(directory, name, flags, permissions)
                                           : -1;
}

std::int64_t ForwardingSystemCalls::read(int fd, void* buffer, std::size_t count) {
  return admits(Call::Read, {}, &count) ? wrapped_.read(fd, buffer, count) : -1;
}

std::int64_t ForwardingSystemCalls::pread(int fd, void* buffer, std::size_t count,
                                          FileOffset offset) {
  return admits(Call::Pread, {}, &count) ? wrapped_.pread(fd, buffer, count, offset) : -1;
}

std::int64_t ForwardingSystemCalls::pwrite(int fd, const void* buffer, std::size_t count,
                                           FileOffset offset) {
  return admits(Call::Pwrite, {}, &count) ? wrapped_.pwrite(fd, buffer, count, offset) : -1;
}

std::int64_t ForwardingSystemCalls::write(int fd, const void* buffer, std::size_t count) {
  return admits(Call::Write, {}, &count) ? wrapped_.write(fd, buffer, count) : -1;
}

int ForwardingSystemCalls::fileSystemType(int fd, std::uint64_t& type) {
  return admits(Call::Statfs, {}, nullptr) ? wrapped_.fileSystemType(fd, type) : -1;
}

int ForwardingSystemCalls::fstat(int fd, FileStatus& info) {
  return admits(Call::Fstat, {}, nullptr) ? wrapped_.fstat(fd, info) : -1;
}

int ForwardingSystemCalls::stat(const std::string& path, bool followLink, FileStatus& info) {
  return admits(followLink ? Call::Stat : Call::Lstat, path, nullptr)
             ? wrapped_.stat(path, followLink, info)
             : -1;
}

int ForwardingSystemCalls::statAt(int directory, const std::string& name, bool followLink,
                                  FileStatus& info) {
  return admits(followLink ? Call::Stat : Call::Lstat, name, nullptr)
             ? wrapped_.statAt(directory, name, followLink, info)
             : -1;
}

int ForwardingSystemCalls::ftruncate(int fd, FileOffset length) {
  return admits(Call::Ftruncate, {}, nullptr) ? wrapped_.ftruncate(fd, length) : -1;
}

int ForwardingSystemCalls::fsync(int fd) {
  return admits(Call::Fsync, {}, nullptr) ? wrapped_.fsync(fd) : -1;
}

int ForwardingSystemCalls::close(int fd) {
  return admits(Call::Close, {}, nullptr) ? wrapped_.close(fd) : -1;
}

int ForwardingSystemCalls::unlink(const std::string& path) {
  return admits(Call::Unlink, path, nullptr) ? wrapped_.unlink(path) : -1;
}

int ForwardingSystemCalls::unlinkAt(int directory, const std::string& name) {
  return admits(Call::Unlink, name, nullptr) ? wrapped_.unlinkAt(directory, name) : -1;
}

int ForwardingSystemCalls::renameAt(int directory, const std::string& from, const std::string& to) {
  return admits(Call::Rename, to, nullptr) ? wrapped_.renameAt(directory, from, to) : -1;
}

int ForwardingSystemCalls::lockWhole(int fd, WholeLock operation) {
  return admits(Call::Flock, {}, nullptr) ? wrapped_.lockWhole(fd, operation) : -1;
}

int ForwardingSystemCalls::testRangeLock(int fd, LockRange& range) {
  return admits(Call::Fcntl, {}, nullptr) ? wrapped_.testRangeLock(fd, range) : -1;
}

int ForwardingSystemCalls::setRangeLock(int fd, const LockRange& range) {
  return admits(Call::Fcntl, {}, nullptr) ? wrapped_.setRangeLock(fd, range) : -1;
}

int ForwardingSystemCalls::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return admits(Call::List, path, nullptr) ? wrapped_.listDirectory(path, names) : -1;
}

int ForwardingSystemCalls::listDirectoryAt(int directory, std::vector<std::string>& names) {
  return admits(Call::List, {}, nullptr) ? wrapped_.listDirectoryAt(directory, names) : -1;
}

int ForwardingSystemCalls::changeDirectory(int directory) {
  return admits(Call::Chdir, {}, nullptr) ? wrapped_.changeDirectory(directory) : -1;
}

bool ForwardingSystemCalls::advisoryLocks() { return wrapped_.advisoryLocks(); }

int ForwardingSystemCalls::hasAccessAcl(int fd) {
  return admits(Call::Xattr, {}, nullptr) ? wrapped_.hasAccessAcl(fd) : -1;
}

int ForwardingSystemCalls::lockListDevice(int fd, unsigned& major, unsigned& minor) {
  return admits(Call::LockDevice, {}, nullptr) ? wrapped_.lockListDevice(fd, major, minor) : -1;
}

int ForwardingSystemCalls::birthTime(int fd, std::optional<std::int64_t>& seconds) {
  return admits(Call::Statx, {}, nullptr) ? wrapped_.birthTime(fd, seconds) : -1;
}

std::uint32_t ForwardingSystemCalls::effectiveUser() { return wrapped_.effectiveUser(); }

int ForwardingSystemCalls::entryOwnership(const std::string& path, EntryOwnership& entry) {
  return admits(Call::Owner, path, nullptr) ? wrapped_.entryOwnership(path, entry) : -1;
}

int ForwardingSystemCalls::readLink(const std::string& path, std::string& target) {
  return admits(Call::Readlink, path, nullptr) ? wrapped_.readLink(path, target) : -1;
}

int ForwardingSystemCalls::openDirectoryAt(int directory, const std::string& name) {
  return admits(Call::OpenDirectory, name, nullptr) ? wrapped_.openDirectoryAt(directory, name)
                                                    : -1;
}

int ForwardingSystemCalls::entryOwnershipAt(int directory, const std::string& name,
                                            EntryOwnership& entry) {
  return admits(Call::Owner, name, nullptr) ? wrapped_.entryOwnershipAt(directory, name, entry)
                                            : -1;
}

int ForwardingSystemCalls::readLinkAt(int directory, const std::string& name, std::string& target) {
  return admits(Call::Readlink, name, nullptr) ? wrapped_.readLinkAt(directory, name, target) : -1;
}

int ForwardingSystemCalls::userAccount(std::uint32_t user, UserAccount& account) {
  return admits(Call::Account, {}, nullptr) ? wrapped_.userAccount(user, account) : -1;
}

int ForwardingSystemCalls::setSupplementaryGroups(const std::vector<std::uint32_t>& groups) {
  return admits(Call::SetGroups, {}, nullptr) ? wrapped_.setSupplementaryGroups(groups) : -1;
}

int ForwardingSystemCalls::setGroup(std::uint32_t group) {
  return admits(Call::SetGid, {}, nullptr) ? wrapped_.setGroup(group) : -1;
}

int ForwardingSystemCalls::setUser(std::uint32_t user) {
  return admits(Call::SetUid, {}, nullptr) ? wrapped_.setUser(user) : -1;
}

int ForwardingSystemCalls::capabilitiesHeld() {
  return admits(Call::Capabilities, {}, nullptr) ? wrapped_.capabilitiesHeld() : -1;
}

}  // namespace talmor::testing
