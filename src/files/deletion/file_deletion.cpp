/*
 * Finds the files that match a list of wildcard patterns and deletes them one pattern at a time.
 * The first pattern of a directory makes search() match its names against all the patterns lying
 * there, and later patterns reuse those positions as long as the directory stays the same.
 * deleteMatching examines each match just before deleting it and stops at the first refusal,
 * recording what remains in left_ and telling the holds before it raises the failure. Directories
 * that lost a file collect in changed_ until syncDirectories is called.
 */
#include "files/deletion/file_deletion.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/failure_policy.h"
#include "base/run_error.h"
#include "base/texts.h"
#include "base/visible_bytes.h"
#include "files/locks/file_holds.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/text/disk_changes.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// One pass with a single point to go back to, the last "*": linear for the patterns of the
// reset, where a recursive match took most of the time of a large directory.
bool matchesWildcards(std::string_view text, std::string_view pattern) {
  // For "AAB" against "*AB" the star first takes nothing, and the second A fails against B; t goes
  // back to 1, the star then covers one A, and "AB" matches the rest.
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || upperCase(pattern[p]) == upperCase(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A name or a pattern split at its last dot.
struct SplitName {
  std::string_view base;
  std::string_view extension;
  // Tells "A." from "A": both have an empty extension, but only the first has a dot.
  bool dotted = false;
};

SplitName splitAtLastDot(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

bool matchesSplit(const SplitName& name, const SplitName& pattern) {
  // The dot has to be on both sides or on neither, so the pattern "*" does not match "A.USR";
  // ".USR", with its empty base, matches nothing.
  return !name.base.empty() && name.dotted == pattern.dotted &&
         matchesWildcards(name.extension, pattern.extension) &&
         matchesWildcards(name.base, pattern.base);
}

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
  return matchesSplit(splitAtLastDot(name), splitAtLastDot(pattern));
}

PatternDeletion::PatternDeletion(DirectoryNames& names, DiskChanges& changes, FileHolds& holds,
                                 std::string currentDirectory, std::vector<std::string> patterns)
    : names_(names),
      changes_(changes),
      holds_(holds),
      currentDirectory_(std::move(currentDirectory)),
      patterns_(std::move(patterns)),
      locks_(names.system()) {
  holds_.holdForDeleting(locks_);
}

// changes_ and holds_ refer to the objects owned here, which works because ownChanges_ and
// ownHolds_ are declared, and so constructed, before them.
PatternDeletion::PatternDeletion(DirectoryNames& names, std::string currentDirectory,
                                 std::vector<std::string> patterns)
    : names_(names),
      ownChanges_(std::make_unique<RealDiskChanges>(names)),
      ownHolds_(std::make_unique<LockingHolds>(names)),
      changes_(*ownChanges_),
      holds_(*ownHolds_),
      currentDirectory_(std::move(currentDirectory)),
      patterns_(std::move(patterns)),
      locks_(names.system()) {}

// Defined here, where DiskChanges and FileHolds are complete types: the header only declares them,
// and unique_ptr needs the full type to delete its object.
PatternDeletion::~PatternDeletion() = default;

void PatternDeletion::search(const std::string& directory) {
  const std::vector<std::string>* names = names_.names(directory);
  if (names == nullptr) raiseFileFailure(FileOperation::OpenForReading, errno);
  struct Wanted {
    std::size_t index;
    std::string namePattern;
  };
  std::vector<Wanted> wanted;
  for (std::size_t index = 0; index < patterns_.size(); ++index) {
    try {
      const std::string completed = completePath(names_, currentDirectory_, patterns_[index], true);
      if (directoryOf(completed) == directory) wanted.push_back({index, lastPartOf(completed)});
    } catch (const RunError&) {
      // That pattern fails the same way again at its own turn.
    }
  }
  // The splits are views into the strings of wanted, so they are taken only once wanted has
  // stopped growing: a reallocation could leave them dangling.
  std::vector<SplitName> split;
  for (const Wanted& w : wanted) split.push_back(splitAtLastDot(w.namePattern));

  // One list for each pattern, so that a pattern's own index finds its matches; the lists of
  // patterns for other directories stay empty.
  Search found{directory, std::vector<std::vector<std::size_t>>(patterns_.size())};
  for (std::size_t position = 0; position < names->size(); ++position) {
    const std::string& name = (*names)[position];
    if (name.empty() || name.front() == '.') continue;
    const SplitName parts = splitAtLastDot(name);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (matchesSplit(parts, split[i])) found.matches[wanted[i].index].push_back(position);
    }
  }
  std::size_t count = 0;
  for (auto& matches : found.matches) {
    // Strings compare as unsigned bytes, so capitals come first: "C.USR" before "a.usr".
    std::sort(matches.begin(), matches.end(),
              [&](std::size_t a, std::size_t b) { return (*names)[a] < (*names)[b]; });
    count += matches.size();
  }
  locks_.expect(count);
  search_ = std::move(found);
  holds_.directorySearched(directory, *names);
}

void PatternDeletion::leaveFrom(int directoryFd, const std::vector<std::string>& names,
                                const std::vector<std::size_t>& matches, std::size_t stop,
                                std::string reason) {
  SystemCalls& system = names_.system();
  left_.push_back({names[matches[stop]], std::move(reason)});
  for (std::size_t k = stop + 1; k < matches.size(); ++k) {
    const std::string& name = names[matches[k]];
    FileStatus info;
    // A later match that is a directory, a link or already gone is not listed, as it would not
    // have been deleted anyway.
    if (!name.empty() && system.statAt(directoryFd, name, false, info) == 0 &&
        info.kind == FileKind::Regular) {
      left_.push_back({name, {}});
    }
  }
}

// The deletion of one match: 0, or the errno of its refusal. Memory that runs out on the way
// stops the pattern at this file as a refusal would.
int PatternDeletion::deleteOne(int directoryFd, const std::string& directory, std::size_t position,
                               const std::string& name, const std::string& pattern) {
  try {
    return changes_.deleteFile(directoryFd, directory, position, name, pattern);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

void PatternDeletion::deleteMatching(std::size_t index) {
  left_.clear();
  deleted_.clear();
  const std::string completed = completePath(names_, currentDirectory_, patterns_[index], true);
  const std::string directory = directoryOf(completed);
  // Only the last search is kept, so patterns that alternate between directories search again at
  // each change.
  if (!search_ || search_->directory != directory) search(directory);
  const std::vector<std::string>& names = *names_.names(directory);
  // The positions stay valid while files go, as a deleted name is emptied in place and not taken
  // out of the list.
  const std::vector<std::size_t>& matches = search_->matches[index];
  if (matches.empty()) raiseRunError(failure::FileNotFound);

  // Entries are examined and deleted relative to the open directory: no path walk for each.
  // The door directory's own descriptor when the patterns lie there.
  SystemCalls& system = names_.system();
  const bool door = names_.doorFd() >= 0 && directory == names_.doorPath();
  // For the door directory this holds -1, so the descriptor that belongs to names_ is not closed
  // with it.
  FileDescriptor opened(
      system, door ? -1 : system.open(directory, open_flag::readOnly | open_flag::directory, 0));
  const int fd = door ? names_.doorFd() : opened.get();
  if (fd < 0) raiseFileFailure(FileOperation::OpenForReading, errno);
  bool anyMatch = false;
  int error = 0;
  for (std::size_t k = 0; k < matches.size() && error == 0; ++k) {
    // A copy: a deletion empties the name in `names`.
    const std::string name = names[matches[k]];
    FileStatus info;
    // Empty: deleted since as a match of another pattern.
    if (name.empty()) continue;
    // Never followed: a link, like a directory or a FIFO, is no data file of the game's.
    if (system.statAt(fd, name, false, info) != 0 || info.kind != FileKind::Regular) {
      holds_.leftInPlace(name, patterns_[index],
                         std::string(saidOfAFile(refusalWords(Refusal::NotARegularFile))));
      continue;
    }
    // Set before the checks below, so that a match that cannot be deleted raises its own error and
    // not FileNotFound.
    anyMatch = true;
    // The mode is asked because unlink looks at the permissions of the directory, not of the file:
    // a file of mode 0444 would otherwise go.
    if (isReadOnly(info)) {
      error = EACCES;
      leaveFrom(fd, names, matches, k, std::string(saidOfAFile(refusalWords(Refusal::ReadOnly))));
    } else if (locks_.lockedByOthers(fd, name, info)) {
      error = EACCES;
      leaveFrom(fd, names, matches, k,
                std::string(saidOfAFile(refusalWords(Refusal::LockedByAnotherProgram))));
    } else if (const int refused = deleteOne(fd, directory, matches[k], name, patterns_[index]);
               refused != 0) {
      error = refused;
      leaveFrom(fd, names, matches, k, std::string(saidOfAFile(refusalText(error))));
    } else {
      deleted_.push_back(name);
      // A directory is noted once however many files it loses, so it is synced once.
      if (std::find(changed_.begin(), changed_.end(), directory) == changed_.end()) {
        changed_.push_back(directory);
      }
    }
  }
  opened.reset();  // nothing was written through it; dropped before any failure below is raised
  // Told before the failures below are raised, or the holds would not hear of the files left.
  tellLeft(index);
  if (!anyMatch) raiseRunError(failure::FileNotFound);
  if (error != 0) raiseFileFailure(FileOperation::Delete, error);
}

void PatternDeletion::tellLeft(std::size_t index) {
  for (const LeftFile& file : left_) {
    // With B.USR read-only under "*.USR", its own text is "read-only, which stops *.USR" and that
    // of C.USR "after B.USR, which stops *.USR".
    holds_.leftInPlace(
        file.name, patterns_[index],
        (file.reason.empty() ? "after " + visibleBytes(left_.front().name) : file.reason) +
            ", which stops " + patterns_[index]);
  }
}

void PatternDeletion::leaveAfterMemoryRanOut(std::size_t index) {
  // What deleteMatching had recorded may be incomplete, so the list is built anew from what is
  // still in the directory.
  left_.clear();
  const std::string directory =
      directoryOf(completePath(names_, currentDirectory_, patterns_[index], true));
  if (!search_ || search_->directory != directory) search(directory);
  const std::vector<std::string>& names = *names_.names(directory);
  SystemCalls& system = names_.system();
  const bool door = names_.doorFd() >= 0 && directory == names_.doorPath();
  FileDescriptor opened(
      system, door ? -1 : system.open(directory, open_flag::readOnly | open_flag::directory, 0));
  const int fd = door ? names_.doorFd() : opened.get();
  if (fd < 0) return;
  for (const std::size_t position : search_->matches[index]) {
    const std::string& name = names[position];
    FileStatus info;
    // Deleted already (its name emptied, or gone from the directory), or no data file.
    if (name.empty() || system.statAt(fd, name, false, info) != 0 ||
        info.kind != FileKind::Regular) {
      continue;
    }
    left_.push_back(
        {name, left_.empty() ? std::string(saidOfAFile(refusalText(ENOMEM))) : std::string()});
  }
  opened.reset();  // only searched
  tellLeft(index);
}

int PatternDeletion::syncDirectories() {
  for (const std::string& directory : changed_) {
    // On a failure changed_ is kept whole, so another call syncs every directory in it again, also
    // those already done.
    if (const int error = changes_.syncDirectory(directory); error != 0) return error;
  }
  changed_.clear();
  return 0;
}

}  // namespace talmor
