// Deleting files by a wildcard pattern, the way a DOS directory search finds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmor {

class SystemCalls;

// Whether a file name matches a pattern such as "*.USR": the name is split at its last dot,
// the part in front must not be empty, and each half matches its half of the pattern ("*"
// any run, "?" any one character) without regard to case.
bool matchesPattern(std::string_view name, std::string_view pattern);

// Deletes files by wildcard patterns. The directory is searched once, at the first pattern,
// and that search serves every later pattern of the same directory.
class PatternDeletion {
 public:
  // Relative patterns are taken from `currentDirectory`, as completePath takes them.
  PatternDeletion(SystemCalls& system, std::string currentDirectory)
      : system_(system), currentDirectory_(std::move(currentDirectory)) {}

  // Deletes every regular, non-hidden file of the pattern's directory that matches it, in
  // byte order of the names. Fails with "File not found" when nothing matches; stops at a
  // match that cannot be deleted, with "Path/File access error" when it is read-only (no write
  // permission bit at all) or access is refused, with "File not found" for any other refusal.
  // The matches deleted before it stay deleted.
  void deleteMatching(std::string_view pattern);

 private:
  SystemCalls& system_;
  std::string currentDirectory_;
  std::optional<std::string> searchedDirectory_;
  std::vector<std::string> names_;  // of the searched directory, less what was deleted since
};

}  // namespace talmor
