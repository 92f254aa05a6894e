// Other programs' locks on the files the reset deletes, and the dry run's look at locks, which
// takes none. On this host a DOS sharing or lock violation is another process's lock: a record
// lock (POSIX or open file description, on any range) or an flock, which counts or not by the
// rule of file_locks.h. There are two ways to see them, and each is the cheaper one at one end:
// asking a file itself costs four calls (open, a record lock query, an flock try, close), some
// 8 microseconds; reading /proc/locks, which lists every lock of the host, costs one read, but
// the kernel waits for a grace period of RCU before it lets the list be read, 15 to 30
// milliseconds on an idle machine, whatever the list holds. Only /proc/locks shows an flock
// without taking one. It names a file by the device of its file system as the mount table
// gives it (SystemCalls::lockListDevice) and its inode; where that device cannot be learnt, a
// file whose inode the list names is asked itself, or, by a dry run, said to be unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/locks/file_locks.h"

namespace talmor {

class SystemCalls;
struct FileStatus;

// Why a dry run cannot tell a file's flocks, for the end of its reason line.
inline constexpr const char* unknownFlocksWords =
    "/proc/locks cannot be read, or does not tell its file from another of the same inode "
    "number (a run takes the lock itself, and sees)";

// A lock that /proc/locks lists: its file, by the major and minor number of its device and its
// inode, and its kind.
struct ListedLock {
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  unsigned long long inode = 0;
  LockSeen kind = LockSeen::None;
  bool operator==(const ListedLock&) const = default;
};

// The held locks of the three kinds in `text`, the contents of /proc/locks, in its order:
// lines such as "1: POSIX  ADVISORY  WRITE 4711 fe:00:5308417 0 EOF", whose device is two
// hexadecimal numbers. A lock that is only waited for ("->") and the other kinds (leases,
// delegations) are left out.
std::vector<ListedLock> parseLockList(std::string_view text);

// Whether another program holds a lock on the file open as `fd`, whose fstat gave `info`, that
// stands in the way of a run acting as `user` (judgeLock): for reading, any record lock or an
// exclusive flock; for writing, any lock. Found without taking a lock of any kind, as a dry run
// must look: record locks by asking the file, flocks in /proc/locks. 0 (with `unhonoured` said
// for a lock that does not count), EAGAIN when one is held that counts, or the errno of a
// failed call. `flocksUnknown` is set when the file's flocks cannot be told (see above).
int lookForLocks(SystemCalls& system, int fd, const FileStatus& info, bool forWriting,
                 std::uint32_t user, UnhonouredLock& unhonoured, bool& flocksUnknown);

class HeldLocks {
 public:
  // Up to this many files are asked one by one; for more, /proc/locks is read once.
  static constexpr std::size_t mostProbes = 2000;

  // The run acts as the user the process acts as now, until actFor says otherwise.
  explicit HeldLocks(SystemCalls& system);

  // How many files the run is about to ask about, which decides the way (see mostProbes).
  void expect(std::size_t files) { useList_ = lookOnly_ || files > mostProbes; }

  // From here on no lock is taken, not even for a moment: /proc/locks is always read, and a
  // file whose flocks it cannot settle is asked for record locks only.
  void lookOnly() { lookOnly_ = useList_ = true; }

  // The run acts as `user` (see file_locks.h).
  void actFor(std::uint32_t user) { user_ = user; }

  // A lock that does not count, or flocks that a dry run cannot tell: the file's name and the
  // words of the lock.
  struct Unhonoured {
    std::string name;
    UnhonouredLock lock;
    bool flocksUnknown = false;
  };
  // Those met since the last call, in order.
  std::vector<Unhonoured> takeUnhonoured();

  // Whether a process holds a lock that counts on the file `name` of the directory open as
  // `directory` (or, with `directory` -1, at the absolute path `name`), whose status is `info`;
  // the run itself holds none on the files it asks about. The file is asked itself, by a probe
  // that keeps no lock, or found in /proc/locks, read at the first question. A file that cannot
  // be opened for a probe counts as unlocked. A lock that does not count is kept for
  // takeUnhonoured.
  bool lockedByOthers(int directory, const std::string& name, const FileStatus& info);

 private:
  struct Device {
    std::uint64_t statDevice = 0;
    bool known = false;
    unsigned major = 0;
    unsigned minor = 0;
  };
  void readLockList();
  bool probe(int fd, LockSeen& lock);
  bool listedDevice(int fd, const FileStatus& info, unsigned& major, unsigned& minor);
  bool judged(int fd, const std::string& name, LockSeen lock, bool flocksUnknown);

  SystemCalls& system_;
  bool useList_ = false;
  bool lookOnly_ = false;
  bool asked_ = false;
  bool listed_ = false;             // whether /proc/locks could be read
  std::vector<ListedLock> locked_;  // by inode
  std::vector<Device> devices_;     // learnt for the files of each st_dev
  std::uint32_t user_;
  std::vector<Unhonoured> unhonoured_;
};

}  // namespace talmor
