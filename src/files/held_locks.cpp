#include "files/held_locks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <utility>

#include "base/words.h"
#include "files/file_failures.h"
#include "files/file_locks.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

constexpr std::size_t lockListChunk = 16384;

// "fe:00:5308417": the device's major and minor number in hexadecimal, the inode in decimal.
bool parseFile(std::string_view text, LockedFile& file) {
  const auto first = text.find(':');
  const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  return parseNumber(text.substr(0, first), file.deviceMajor, 16) &&
         parseNumber(text.substr(first + 1, second - first - 1), file.deviceMinor, 16) &&
         parseNumber(text.substr(second + 1), file.inode, 10);
}

bool isHeldLockKind(std::string_view kind) {
  return kind == "POSIX" || kind == "FLOCK" || kind == "OFDLCK";
}

bool byInode(const LockedFile& a, const LockedFile& b) { return a.inode < b.inode; }

}  // namespace

std::vector<LockedFile> parseLockList(std::string_view text) {
  std::vector<LockedFile> files;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const auto words = wordsOf(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // "1:" kind mode access pid device:inode start end
    LockedFile file;
    if (words.size() >= 6 && isHeldLockKind(words[1]) && parseFile(words[5], file)) {
      files.push_back(file);
    }
  }
  return files;
}

namespace {

// The contents of /proc/locks, or false when it cannot be read.
bool readLockText(SystemCalls& system, std::string& text) {
  const FileDescriptor list(system, system.open("/proc/locks", open_flag::readOnly, 0));
  if (!list.isOpen()) return false;  // else only read
  bool listed = false;
  for (;;) {
    const std::size_t had = text.size();
    text.resize(had + lockListChunk);
    const std::int64_t got = system.read(list.get(), text.data() + had, lockListChunk);
    if (got < 0 && errno == EINTR) {
      text.resize(had);
      continue;
    }
    if (got <= 0) {
      text.resize(had);
      listed = got == 0;
      break;
    }
    text.resize(had + static_cast<std::size_t>(got));
  }
  return listed;
}

// Whether `text`, the contents of /proc/locks, names an flock on `file`: any, or an exclusive one.
bool listsFlock(std::string_view text, const LockedFile& file, bool exclusiveOnly) {
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const auto words = wordsOf(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    LockedFile listed;
    if (words.size() >= 6 && words[1] == "FLOCK" && (!exclusiveOnly || words[3] == "WRITE") &&
        parseFile(words[5], listed) && listed == file) {
      return true;
    }
  }
  return false;
}

// The file as /proc/locks names it: the major and minor number of Linux's device number (its
// 64-bit encoding, as glibc's major() and minor() take it apart) and the inode. A host without
// /proc/locks never reads such a list, and its device numbers go through unchanged.
LockedFile lockedFileOf(const FileStatus& info) {
  const std::uint64_t device = info.identity.device;
  const auto major = static_cast<unsigned>(((device >> 8) & 0xfffu) | ((device >> 32) & ~0xfffu));
  const auto minor = static_cast<unsigned>((device & 0xffu) | ((device >> 12) & ~0xffu));
  return {major, minor, static_cast<unsigned long long>(info.identity.inode)};
}

}  // namespace

int lookForLocks(SystemCalls& system, int fd, const FileStatus& info, bool forWriting,
                 std::uint32_t user, UnhonouredLock& unhonoured) {
  LockRange wanted{RangeLockType::Write, 0, 0};
  if (system.testRangeLock(fd, wanted) != 0) {
    if (!fileSystemCannotLock(errno)) return errno;
  } else if (wanted.type == RangeLockType::Write) {
    return EAGAIN;
  }
  // Every lock on the file, matched by its mount's device number, with its holders.
  if (std::vector<HeldLock> locks; system.locksOnFile(fd, locks) == 0) {
    return judgeLocks(locks, user, forWriting, unhonoured);
  }
  if (wanted.type == RangeLockType::Read) return EAGAIN;
  std::string text;
  if (!readLockText(system, text)) return 0;
  const LockedFile file = lockedFileOf(info);
  if (!listsFlock(text, file, !forWriting)) return 0;
  return judgeLockHolders(system, fd, user, forWriting, unhonoured);
}

HeldLocks::HeldLocks(SystemCalls& system) : system_(system), user_(system.effectiveUser()) {}

void HeldLocks::readLockList() {
  asked_ = true;
  std::string text;
  listed_ = readLockText(system_, text);
  if (!listed_) return;
  locked_ = parseLockList(text);
  std::sort(locked_.begin(), locked_.end(), byInode);
}

std::vector<HeldLocks::Unhonoured> HeldLocks::takeUnhonoured() {
  return std::exchange(unhonoured_, {});
}

bool HeldLocks::lockedByOthers(int directory, const std::string& name, const FileStatus& info) {
  return lockedSeen(directory, name, info) && honoured(directory, name);
}

bool HeldLocks::honoured(int directory, const std::string& name) {
  const unsigned flags = open_flag::readOnly | open_flag::noFollow;
  // Only looked at: nothing is locked or written through it.
  const FileDescriptor file(system_, directory >= 0 ? system_.openAt(directory, name, flags, 0)
                                                    : system_.open(name, flags, 0));
  if (!file.isOpen()) return true;  // as it was seen: locked
  UnhonouredLock lock;
  if (judgeLockHolders(system_, file.get(), user_, true, lock) != 0) return true;
  if (!lock.words.empty()) unhonoured_.push_back({name, std::move(lock.words)});
  return false;
}

bool HeldLocks::lockedSeen(int directory, const std::string& name, const FileStatus& info) {
  if (!useList_) return probe(directory, name);
  if (!asked_) readLockList();
  if (!listed_) return probe(directory, name);
  const LockedFile file = lockedFileOf(info);
  const auto [first, last] = std::equal_range(locked_.begin(), locked_.end(), file, byInode);
  if (first == last) return false;
  if (std::find(first, last, file) != last) return true;
  return probe(directory, name);
}

bool HeldLocks::probe(int directory, const std::string& name) {
  const unsigned flags = open_flag::readOnly | open_flag::noFollow;
  // Nothing is written through it; closing it lets go of the flock below, if it was taken.
  const FileDescriptor file(system_, directory >= 0 ? system_.openAt(directory, name, flags, 0)
                                                    : system_.open(name, flags, 0));
  if (!file.isOpen()) return false;
  // A write lock would conflict with every record lock another holds, of either kind, on any
  // range: asking whether one could be had shows them without taking anything.
  LockRange wanted{RangeLockType::Write, 0, 0};
  bool locked =
      system_.testRangeLock(file.get(), wanted) == 0 && wanted.type != RangeLockType::None;
  // An exclusive whole-file lock conflicts with any other; it goes again with the descriptor.
  if (!locked && !lookOnly_) {
    locked = system_.lockWhole(file.get(), WholeLock::Exclusive) != 0 && errno == EWOULDBLOCK;
  }
  return locked;
}

}  // namespace talmor
