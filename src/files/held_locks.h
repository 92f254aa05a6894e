// Other programs' locks on the files the reset deletes. On this host a DOS sharing or lock
// violation is another process's lock: a record lock (POSIX or open file description, on any
// range) or an flock. There are two ways to see them, and each is the cheaper one at one end:
// asking a file itself costs four calls (open, a record lock query, an flock try, close), some
// 8 microseconds; reading /proc/locks, which lists every lock of the host, costs one read, but
// the kernel waits for a grace period of RCU before it lets the list be read, 15 to 30
// milliseconds on an idle machine, whatever the list holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talmor {

class SystemCalls;
struct FileStatus;
struct UnhonouredLock;

// A file that /proc/locks names, by the major and minor number of its device and its inode.
struct LockedFile {
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  unsigned long long inode = 0;
  bool operator==(const LockedFile&) const = default;
};

// The files that held locks of the three kinds name, in the order of `text`, the contents of
// /proc/locks: lines such as "1: POSIX  ADVISORY  WRITE 4711 fe:00:5308417 0 EOF", whose
// device is two hexadecimal numbers. A lock that is only waited for ("->") and the other kinds
// (leases, delegations) are left out.
std::vector<LockedFile> parseLockList(std::string_view text);

// Whether another process holds a lock on the file open as `fd`, whose fstat gave `info`, that
// stands in the way of a run: for reading, any record lock or an exclusive flock; for writing,
// any lock. Found without taking a lock of any kind, as a dry run must look: record locks by
// asking the file, then every lock as the host lists it (SystemCalls::locksOnFile), or else
// flocks in /proc/locks (none are seen when it cannot be read). A read lock or an flock is
// judged by who holds it, for a run acting as `user` (judgeLocks; honoured where the host
// cannot tell). 0 (with
// `unhonoured` said for a lock not honoured), EAGAIN when one is held that is honoured, or the
// errno of a failed call.
int lookForLocks(SystemCalls& system, int fd, const FileStatus& info, bool forWriting,
                 std::uint32_t user, UnhonouredLock& unhonoured);

class HeldLocks {
 public:
  // Up to this many files are asked one by one; for more, /proc/locks is read once.
  static constexpr std::size_t mostProbes = 2000;

  // The run acts as the user the process acts as now, until actFor says otherwise.
  explicit HeldLocks(SystemCalls& system);

  // How many files the run is about to ask about, which decides the way (see mostProbes).
  void expect(std::size_t files) { useList_ = lookOnly_ || files > mostProbes; }

  // From here on no lock is taken, not even for a moment: /proc/locks is always read, and a
  // file it cannot settle is asked for record locks only.
  void lookOnly() { lookOnly_ = useList_ = true; }

  // The run acts as `user`: a read lock or an flock that no process of it or of root holds is
  // not honoured (see file_locks.h).
  void actFor(std::uint32_t user) { user_ = user; }

  // A lock not honoured: the file's name and the lock's words.
  struct Unhonoured {
    std::string name;
    std::string words;
  };
  // Those met since the last call, in order.
  std::vector<Unhonoured> takeUnhonoured();

  // Whether a process holds a lock on the file `name` of the directory open as `directory`
  // (or, with `directory` -1, at the absolute path `name`), whose status is `info`; the run
  // itself holds none on the files it asks about. The file is asked itself, by a probe that
  // keeps no lock, or found in /proc/locks, read at the first question. A file whose inode the
  // list names on another device (a file system such as btrfs numbers its devices one way for
  // stat and another for locks) is asked itself, and so is every file when the list cannot be
  // read. A file that cannot be opened for a probe counts as unlocked. A lock found is then
  // judged by who holds it (judgeLockHolders): one not honoured counts as none, and is kept
  // for takeUnhonoured.
  bool lockedByOthers(int directory, const std::string& name, const FileStatus& info);

 private:
  void readLockList();
  bool probe(int directory, const std::string& name);
  bool lockedSeen(int directory, const std::string& name, const FileStatus& info);
  bool honoured(int directory, const std::string& name);

  SystemCalls& system_;
  bool useList_ = false;
  bool lookOnly_ = false;
  bool asked_ = false;
  bool listed_ = false;             // whether /proc/locks could be read
  std::vector<LockedFile> locked_;  // by inode
  std::uint32_t user_;
  std::vector<Unhonoured> unhonoured_;
};

}  // namespace talmor
