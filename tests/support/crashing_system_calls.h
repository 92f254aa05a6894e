// The real system calls, with the program stopped dead before its Nth call, as a kill or a
// power cut stops it: that call and every later one fail without reaching the disk. The kill
// is thrown at that call; at a close, which a destructor may make, it is only recorded, every
// later call fails as after the kill (errno EIO), and the run is ended as killed when it
// returns (endIfKilled). After a
// power cut the disk may then lose what was not on stable storage yet: the writes to a file
// since its last sync, and the entries made or removed in the door directory since the
// directory's last sync.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/forwarding_system_calls.h"

namespace talmor::testing {

// Thrown at the stop, or when the run returns after a kill recorded at a close (endIfKilled).
// The program never catches it, so nothing of the run goes on after it.
struct Killed {};

enum class PowerCut {
  NothingLost,    // a kill: what the system took stays
  UnsyncedLost,   // unsynced writes and unsynced entries of the directory are lost
  WritesLost,     // unsynced writes are lost, the directory's entries stay as they are
  EntriesUndone,  // the unsynced entries of the directory are undone, every write stays
  LastWriteCut,   // of the last write, only its first half reached the disk
};
const char* powerCutName(PowerCut cut);

class CrashingSystemCalls final : public ForwardingSystemCalls {
 public:
  // Stops before call `stopAt` (counting from 1; 0 never stops) of the calls `wrapped`.
  // Entries are tracked in `directory`. A program that ends before the stop can be cut off
  // all the same (endProgram): a power cut after its last call.
  CrashingSystemCalls(std::string directory, std::size_t stopAt,
                      SystemCalls& wrapped = realSystemCalls());

  std::size_t calls = 0;
  bool stopped = false;

  // Ends the stopped program, or cuts off one that ended: closes what it left open, as the
  // system does for a process that died, and then loses on the disk what `cut` loses. Whether
  // the cut lost anything.
  bool endProgram(PowerCut cut);

  // Every call but effectiveUser is counted, and fails after the stop. These also track what
  // a power cut may lose.
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override;
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override;
  std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) override;
  int ftruncate(int fd, FileOffset length) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int unlink(const std::string& path) override;
  int unlinkAt(int directory, const std::string& name) override;
  int renameAt(int directory, const std::string& from, const std::string& to) override;

  // ---- Identity of the run: the switch is counted like any call but never made, so that the
  // identity of the test itself stays as it is.
  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override;
  int setGroup(std::uint32_t group) override;
  int setUser(std::uint32_t user) override;
  // Answered as the switch would leave the process: no capability held.
  int capabilitiesHeld() override;

 private:
  struct Change {
    std::size_t order;
    bool truncate;
    FileOffset offset;  // of a write; the new length of a truncation
    std::string bytes;
  };
  struct Unsynced {
    std::string synced;  // the file's bytes at its last sync
    std::vector<Change> changes;
  };
  bool admits(Call call, const std::string&, std::size_t*) override { return goesOn(call); }
  // False, with errno set, when the program is stopped (throwing at the stop itself, unless
  // the call is a close: that stop is only recorded).
  bool goesOn(Call call);
  void changing(const std::string& path, Change change, int fd);
  void removing(const std::string& path, const std::string& bytes);
  int opened(const std::string& path, int fd, bool existed);
  int removed(const std::string& path, int result, bool existed, const std::string& bytes);
  std::string pathAt(int directory, const std::string& name);

  std::string directory_;
  std::size_t stopAt_;
  std::size_t order_ = 0;
  std::map<int, std::string> open_;             // descriptors and their paths
  // The bytes of the file `path` as its removal finds them.
  std::string bytesBeforeRemoval(const std::string& path);
  std::map<std::string, Unsynced> files_;       // by path
  std::set<std::string> created_;               // entries made since the directory's last sync
  std::map<std::string, std::string> removed_;  // entries removed since then, with their bytes
};

// Throws Killed when `system` are crashing calls whose program was stopped: a run that returns
// after a kill recorded at a close ends as one killed at any other call.
void endIfKilled(SystemCalls& system);

}  // namespace talmor::testing
