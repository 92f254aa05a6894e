// Who holds the locks on a file, as Linux shows it. /proc/locks lists every lock of the host,
// but the process it names is the one that locked, at the time it locked: it may have ended
// while a child that inherited the description still holds the lock, and an OFD lock names
// none. The holders are found instead by the "lock:" lines of /proc/PID/fdinfo/FD, which the
// kernel writes for the very descriptors through which a lock is held. A lock line names the
// file by the device number of its mount (/proc/self/mountinfo), which on btrfs differs from
// the st_dev of a stat, and by its inode.
#pragma once

#include <string_view>
#include <vector>

#include "host/system_calls.h"

namespace talmor {

// One lock as a line of /proc/locks, or the part after "lock:\t" of an fdinfo line, gives it:
// "1: FLOCK  ADVISORY  WRITE 4711 00:2a:5308417 0 EOF". False for a waiting lock ("->") and for
// the other kinds (leases, delegations).
struct ListedLock {
  HeldLock::Kind kind = HeldLock::Kind::Posix;
  bool write = false;
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  unsigned long long inode = 0;
  long long process = -1;  // the process that locked, as it was named then; -1 for none
};
bool parseListedLock(std::string_view line, ListedLock& lock);

// The device number "major:minor" (decimal) of the mount `mountId` in `mountInfo`, the text of
// /proc/self/mountinfo; false when it lists no such mount.
bool mountDevice(std::string_view mountInfo, std::string_view mountId, unsigned& major,
                 unsigned& minor);

// The locks on the file open as `fd`, with their holders: the SystemCalls::locksOnFile of this
// host. A run that is not root may read the descriptors of its own user's processes only; a
// POSIX lock whose holder it cannot see that way is the process's that /proc/locks names (a
// POSIX lock is let go when its process ends, so that name never goes stale), while an flock
// or an OFD lock it cannot see keeps no holder.
int listLocksOnFile(int fd, std::vector<HeldLock>& locks);

}  // namespace talmor
