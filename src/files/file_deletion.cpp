#include "files/file_deletion.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/file_failures.h"
#include "files/path_completion.h"
#include "files/system_calls.h"
#include "run/run_error.h"
#include "run/texts.h"

namespace talmor {

namespace {

bool matchesWildcards(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matchesWildcards(text.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != '?' && upperCase(pattern.front()) != upperCase(text.front())) return false;
  return matchesWildcards(text.substr(1), pattern.substr(1));
}

std::pair<std::string_view, std::string_view> splitAtLastDot(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool matchesPattern(std::string_view name, std::string_view pattern) {
  const auto [base, extension] = splitAtLastDot(name);
  const auto [basePattern, extensionPattern] = splitAtLastDot(pattern);
  if (base.empty()) return false;
  if ((name.find('.') == std::string_view::npos) != (pattern.find('.') == std::string_view::npos)) {
    return false;
  }
  return matchesWildcards(base, basePattern) && matchesWildcards(extension, extensionPattern);
}

void PatternDeletion::deleteMatching(std::string_view pattern) {
  const std::string completed = completePath(system_, currentDirectory_, pattern, true);
  const std::string directory = directoryOf(completed);
  const std::string namePattern = lastPartOf(completed);

  if (searchedDirectory_ != directory) {
    searchedDirectory_.reset();
    if (system_.listDirectory(directory, names_) != 0) {
      raiseFileFailure(FileOperation::OpenForReading, errno);
    }
    searchedDirectory_ = directory;
  }
  std::vector<std::string> candidates;
  for (const std::string& name : names_) {
    if (name.front() != '.' && matchesPattern(name, namePattern)) candidates.push_back(name);
  }
  std::sort(candidates.begin(), candidates.end());

  // Entries are examined and deleted relative to the open directory: no path walk for each.
  const int fd = system_.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) raiseFileFailure(FileOperation::OpenForReading, errno);
  struct Match {
    std::string name;
    bool readOnly;
  };
  std::vector<Match> matches;
  for (const std::string& name : candidates) {
    struct stat info {};
    if (system_.fstatat(fd, name, &info) == 0 && S_ISREG(info.st_mode)) {
      matches.push_back({name, isReadOnly(info)});
    }
  }

  std::vector<std::string> deleted;
  int error = 0;
  for (const auto& [name, readOnly] : matches) {
    if (readOnly) {
      error = EACCES;
    } else if (system_.unlinkat(fd, name) != 0) {
      error = errno;
    }
    if (error != 0) break;
    deleted.push_back(name);
  }
  system_.close(fd);
  std::sort(deleted.begin(), deleted.end());
  std::erase_if(names_, [&](const std::string& name) {
    return std::binary_search(deleted.begin(), deleted.end(), name);
  });
  if (matches.empty()) raiseRunError(failure::FileNotFound);
  if (error != 0) raiseFileFailure(FileOperation::Delete, error);
}

}  // namespace talmor
