// How Linux's list of every lock, /proc/locks, names a file: by the device number of its
// file system as /proc/self/mountinfo gives it, and its inode. On btrfs that device differs
// from the st_dev of a stat, which names the subvolume, and inode numbers repeat across
// subvolumes: the inode alone does not tell one file from another. The device is learnt from
// the descriptor's mount (statx) and this process's own mount table, nothing of any other
// process.
#pragma once

#include <string_view>

namespace talmor {

// The device number "major:minor" (decimal) of the mount `mountId` in `mountInfo`, the text of
// /proc/self/mountinfo; false when it lists no such mount.
bool mountDevice(std::string_view mountInfo, std::string_view mountId, unsigned& major,
                 unsigned& minor);

// The SystemCalls::lockListDevice of this host.
int lockListDeviceOf(int fd, unsigned& major, unsigned& minor);

}  // namespace talmor
