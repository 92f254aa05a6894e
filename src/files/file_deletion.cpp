#include "files/file_deletion.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/file_failures.h"
#include "files/path_completion.h"
#include "files/system_calls.h"
#include "files/text_files.h"
#include "run/run_error.h"

namespace talmor {

namespace {

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool matchesWildcards(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matchesWildcards(text.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != '?' && foldCase(pattern.front()) != foldCase(text.front())) return false;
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

void deleteMatching(TextFiles& files, std::string_view pattern) {
  const std::string completed = files.completePath(pattern, true);
  const std::string directory = directoryOf(completed);
  const std::string namePattern = lastPartOf(completed);
  SystemCalls& system = files.system();

  std::vector<std::string> names;
  if (system.listDirectory(directory, names) != 0) {
    raiseFileFailure(FileOperation::OpenForReading, errno);
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  struct Match {
    std::string path;
    bool readOnly;
  };
  std::vector<Match> matches;
  for (const std::string& name : names) {
    if (name.front() == '.' || !matchesPattern(name, namePattern)) continue;
    struct stat info {};
    if (system.lstat(prefix + name, &info) == 0 && S_ISREG(info.st_mode)) {
      matches.push_back({prefix + name, (info.st_mode & 0222) == 0});
    }
  }
  if (matches.empty()) raiseRunError(failure::FileNotFound);

  for (const auto& [path, readOnly] : matches) {
    if (readOnly) raiseRunError(failure::PathFileAccessError);
    if (system.unlink(path) != 0) {
      const int error = errno;
      raiseRunError(error == EACCES || error == EPERM ? failure::PathFileAccessError
                                                      : failure::FileNotFound);
    }
  }
}

}  // namespace talmor
