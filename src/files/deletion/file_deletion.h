// Deleting files by wildcard patterns, the way a DOS directory search finds them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/locks/held_locks.h"

namespace talmor {

class DirectoryNames;
class DiskChanges;
class FileHolds;

// Whether a file name matches a pattern such as "*.USR": the name is split at its last dot,
// the part in front must not be empty, and each half matches its half of the pattern ("*"
// any run, "?" any one character) without regard to case.
bool matchesPattern(std::string_view name, std::string_view pattern);

// A match that a deletion left in place, and why, in words for the operator said of the file
// (saidOfAFile): "read-only", "locked by another program" or the system's refusal (see
// refusalText), "in use"; empty for a match after the one that stopped its pattern.
struct LeftFile {
  std::string name;
  std::string reason;
  bool operator==(const LeftFile&) const = default;
};

// Deletes files by a fixed list of wildcard patterns. The names of a directory are gone
// through once, at its first pattern, for the matches of all the patterns (the names
// themselves come from `names`, read once per run); each pattern's matches are then examined
// and deleted one at a time.
class PatternDeletion {
 public:
  // Relative patterns are taken from `currentDirectory`, as completePath takes them. Files are
  // deleted through `changes`, which may only list the deletions (DryRunChanges), and other
  // programs' locks looked for through `holds` (FileHolds::holdForDeleting), which are told
  // what the deletions met: the failures raised are then those of deleting, as far as they
  // can be known without deleting.
  PatternDeletion(DirectoryNames& names, DiskChanges& changes, FileHolds& holds,
                  std::string currentDirectory, std::vector<std::string> patterns);
  // The same with the changes made on the disk (RealDiskChanges), and the locks of a run
  // (LockingHolds), of its own.
  PatternDeletion(DirectoryNames& names, std::string currentDirectory,
                  std::vector<std::string> patterns);
  ~PatternDeletion();

  // Deletes every regular, non-hidden file of the directory of patterns[index] that matches
  // it, in byte order of the names, each examined just before it goes. Fails with "File not
  // found" when nothing matches. Stops at a match that cannot be deleted: read-only (no write
  // permission bit at all) or locked by another program, with "Path/File access error"; refused
  // by the system, as the errno table's deletion row says. The matches deleted before it stay
  // deleted; it and the matches after it stay in place, and left() names them.
  void deleteMatching(std::size_t index);

  // After memory ran out in deleteMatching(index) or in naming what it did: the matches of
  // that pattern still in place become what it left, the first for memory running out.
  void leaveAfterMemoryRanOut(std::size_t index);

  // The files the last deleteMatching left: the match it stopped at, then the matches after it.
  const std::vector<LeftFile>& left() const { return left_; }
  // The files the last deleteMatching deleted (or, the changes only planned, would delete), in
  // order.
  const std::vector<std::string>& deleted() const { return deleted_; }
  // Other programs' locks on the files matched since the last call that were not honoured (see
  // HeldLocks::lockedByOthers): their files were deleted all the same.
  std::vector<HeldLocks::Unhonoured> takeUnhonouredLocks() { return locks_.takeUnhonoured(); }

  // Puts the deletions on stable storage: every directory that lost a file is synced. 0, or
  // the errno of the first failure.
  int syncDirectories();

 private:
  // The matches of every pattern in one directory, by position in its names, in byte order.
  struct Search {
    std::string directory;
    std::vector<std::vector<std::size_t>> matches;
  };
  void search(const std::string& directory);
  // One match deleted: 0, or the errno of the refusal; memory running out is one (ENOMEM).
  int deleteOne(int directoryFd, const std::string& directory, std::size_t position,
                const std::string& name, const std::string& pattern);
  void leaveFrom(int directoryFd, const std::vector<std::string>& names,
                 const std::vector<std::size_t>& matches, std::size_t stop, std::string reason);
  // Tells the holds what each file of left_ stops the pattern `index` with.
  void tellLeft(std::size_t index);

  DirectoryNames& names_;
  std::unique_ptr<DiskChanges> ownChanges_;
  std::unique_ptr<FileHolds> ownHolds_;
  DiskChanges& changes_;
  FileHolds& holds_;
  std::string currentDirectory_;
  std::vector<std::string> patterns_;
  HeldLocks locks_;
  std::optional<Search> search_;
  std::vector<LeftFile> left_;
  std::vector<std::string> deleted_;
  std::vector<std::string> changed_;  // directories that lost a file
};

}  // namespace talmor
