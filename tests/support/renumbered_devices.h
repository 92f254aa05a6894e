// The real system calls as a machine sees its files after a reboot: every device number
// changed by the same amount (btrfs, NFS and overlayfs number their mounts in mount order;
// disks may be found in another order), and, for a file system whose inode numbers do not
// survive a remount, every inode number changed too and the file system's type that says so.
#pragma once

#include <cstdint>

#include "host/system_calls.h"
#include "support/forwarding_system_calls.h"

namespace talmor::testing {

class RenumberedDevices final : public ForwardingSystemCalls {
 public:
  explicit RenumberedDevices(std::uint64_t deviceShift, std::uint64_t inodeShift = 0,
                             std::uint64_t fileSystemType = 0)
      : ForwardingSystemCalls(realSystemCalls()),
        deviceShift_(deviceShift),
        inodeShift_(inodeShift),
        type_(fileSystemType) {}

  int fstat(int fd, FileStatus& info) override {
    return renumbered(ForwardingSystemCalls::fstat(fd, info), info);
  }
  int stat(const std::string& path, bool followLink, FileStatus& info) override {
    return renumbered(ForwardingSystemCalls::stat(path, followLink, info), info);
  }
  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override {
    return renumbered(ForwardingSystemCalls::statAt(directory, name, followLink, info), info);
  }
  int fileSystemType(int fd, std::uint64_t& type) override {
    const int result = ForwardingSystemCalls::fileSystemType(fd, type);
    if (result == 0 && type_ != 0) type = type_;
    return result;
  }

 private:
  // Regular files only: the door directory's own checks compare its identity with what other
  // calls tell of it, which a double of these calls alone cannot renumber alike.
  int renumbered(int result, FileStatus& info) const {
    if (result == 0 && info.kind == FileKind::Regular) {
      info.identity.device += deviceShift_;
      info.identity.inode += inodeShift_;
    }
    return result;
  }
  std::uint64_t deviceShift_;
  std::uint64_t inodeShift_;
  std::uint64_t type_;
};

}  // namespace talmor::testing
