#include "files/locks/held_locks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <tuple>
#include <utility>

#include "base/words.h"
#include "files/locks/file_locks.h"
#include "files/paths/file_failures.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// "fe:00:5308417": the device's major and minor number in hexadecimal, the inode in decimal.
bool parseFile(std::string_view text, ListedLock& lock) {
  const auto first = text.find(':');
  const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  return parseNumber(text.substr(0, first), lock.deviceMajor, 16) &&
         parseNumber(text.substr(first + 1, second - first - 1), lock.deviceMinor, 16) &&
         parseNumber(text.substr(second + 1), lock.inode, 10);
}

// The kind of a listed lock, by its kind and access words; None for the kinds not held here.
LockSeen kindOf(std::string_view kind, std::string_view access) {
  const bool write = access == "WRITE";
  if (!write && access != "READ") return LockSeen::None;
  if (kind == "POSIX") return write ? LockSeen::PosixWrite : LockSeen::PosixRead;
  if (kind == "OFDLCK") return write ? LockSeen::OfdWrite : LockSeen::OfdRead;
  if (kind == "FLOCK") return write ? LockSeen::ExclusiveFlock : LockSeen::SharedFlock;
  return LockSeen::None;
}

bool byInode(const ListedLock& a, const ListedLock& b) { return a.inode < b.inode; }

bool isFlock(LockSeen lock) {
  return lock == LockSeen::ExclusiveFlock || lock == LockSeen::SharedFlock;
}

}  // namespace

std::vector<ListedLock> parseLockList(std::string_view text) {
  std::vector<ListedLock> locks;
  for (const std::string_view line : linesOf(text)) {
    const auto words = wordsOf(line);
    // "1:" kind mode access pid device:inode start end
    ListedLock lock;
    if (words.size() >= 6 && parseFile(words[5], lock)) {
      lock.kind = kindOf(words[1], words[3]);
      if (lock.kind != LockSeen::None) locks.push_back(lock);
    }
  }
  return locks;
}

namespace {

// The contents of /proc/locks, or false when it cannot be read.
bool readLockText(SystemCalls& system, std::string& text) {
  return readWholeFile(system, "/proc/locks", text) == 0;
}

}  // namespace

int lookForLocks(SystemCalls& system, int fd, const FileStatus& info, bool forWriting,
                 std::uint32_t user, UnhonouredLock& unhonoured, bool& flocksUnknown) {
  flocksUnknown = false;
  LockSeen record;
  if (findRecordLock(system, fd, record) != 0) return errno;
  if (record != LockSeen::None) return judgeLock(system, fd, info, user, record, unhonoured);
  unsigned major = 0;
  unsigned minor = 0;
  const bool deviceKnown = system.lockListDevice(fd, major, minor) == 0;
  if (!deviceKnown && errno == ENOSYS) return 0;  // a host whose locks are all record locks
  std::string text;
  if (!readLockText(system, text)) {
    flocksUnknown = true;
    return 0;
  }
  LockSeen flock = LockSeen::None;
  for (const ListedLock& lock : parseLockList(text)) {
    if (lock.inode != info.identity.inode || !isFlock(lock.kind)) continue;
    if (!forWriting && lock.kind == LockSeen::SharedFlock) continue;  // in no reader's way
    if (!deviceKnown) {
      flocksUnknown = true;  // of this file, or of another of the same number elsewhere
      return 0;
    }
    if (lock.deviceMajor == major && lock.deviceMinor == minor) {
      if (flock == LockSeen::None || lock.kind == LockSeen::ExclusiveFlock) flock = lock.kind;
    }
  }
  return judgeLock(system, fd, info, user, flock, unhonoured);
}

HeldLocks::HeldLocks(SystemCalls& system) : system_(system), user_(system.effectiveUser()) {}

void HeldLocks::readLockList() {
  asked_ = true;
  std::string text;
  listed_ = readLockText(system_, text);
  if (!listed_) return;
  locked_ = parseLockList(text);
  std::stable_sort(locked_.begin(), locked_.end(), byInode);
}

std::vector<HeldLocks::Unhonoured> HeldLocks::takeUnhonoured() {
  return std::exchange(unhonoured_, {});
}

bool HeldLocks::listedDevice(int fd, const FileStatus& info, unsigned& major, unsigned& minor) {
  auto device = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) {
    return d.statDevice == info.identity.device;
  });
  if (device == devices_.end()) {
    Device learnt;
    learnt.statDevice = info.identity.device;
    learnt.known = system_.lockListDevice(fd, learnt.major, learnt.minor) == 0;
    devices_.push_back(learnt);
    device = devices_.end() - 1;
  }
  major = device->major;
  minor = device->minor;
  return device->known;
}

bool HeldLocks::lockedByOthers(int directory, const std::string& name, const FileStatus& seen) {
  if (useList_ && !asked_) readLockList();
  const bool fromList = useList_ && listed_;
  auto first = locked_.end();
  auto last = locked_.end();
  if (fromList) {
    ListedLock key;
    key.inode = seen.identity.inode;
    std::tie(first, last) = std::equal_range(locked_.begin(), locked_.end(), key, byInode);
    if (first == last) return false;
  }
  const unsigned flags = open_flag::readOnly | open_flag::noFollow;
  // Only looked at: nothing is written through it, and any flock the probe takes goes with it.
  const FileDescriptor file(system_, directory >= 0 ? system_.openAt(directory, name, flags, 0)
                                                    : system_.open(name, flags, 0));
  FileStatus info;
  if (!file.isOpen() || system_.fstat(file.get(), info) != 0) return false;
  LockSeen lock = LockSeen::None;
  if (unsigned major = 0, minor = 0; fromList && listedDevice(file.get(), info, major, minor)) {
    for (auto it = first; it != last; ++it) {
      if (it->deviceMajor != major || it->deviceMinor != minor) continue;
      // A write lock first: any other kind counts on fewer files (file_locks.h).
      if (lock == LockSeen::None || isWriteLock(it->kind)) lock = it->kind;
    }
    return judged(file.get(), name, lock, false);
  }
  if (!lookOnly_) {
    probe(file.get(), lock);
    return judged(file.get(), name, lock, false);
  }
  // A look only: the record locks the file shows, and flocks by the list where it can tell.
  if (findRecordLock(system_, file.get(), lock) != 0) lock = LockSeen::None;
  const bool flocksUnknown =
      !fromList || std::any_of(first, last, [](const ListedLock& l) { return isFlock(l.kind); });
  return judged(file.get(), name, lock, lock == LockSeen::None && flocksUnknown);
}

bool HeldLocks::judged(int fd, const std::string& name, LockSeen lock, bool flocksUnknown) {
  if (lock == LockSeen::None) {
    if (flocksUnknown) unhonoured_.push_back({name, {}, true});
    return false;
  }
  FileStatus info;
  if (system_.fstat(fd, info) != 0) return true;  // as it was seen: locked
  UnhonouredLock words;
  if (judgeLock(system_, fd, info, user_, lock, words) != 0) return true;
  unhonoured_.push_back({name, std::move(words), false});
  return false;
}

bool HeldLocks::probe(int fd, LockSeen& lock) {
  if (findRecordLock(system_, fd, lock) != 0) lock = LockSeen::None;
  if (lock != LockSeen::None) return true;
  // An exclusive whole-file lock conflicts with any other; it goes again with the descriptor.
  if (system_.lockWhole(fd, WholeLock::Exclusive) == 0 || errno != EWOULDBLOCK) return false;
  lock = system_.lockWhole(fd, WholeLock::Shared) == 0 ? LockSeen::SharedFlock
                                                        : LockSeen::ExclusiveFlock;
  return true;
}

}  // namespace talmor
