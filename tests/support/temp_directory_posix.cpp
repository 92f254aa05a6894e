// The scratch directories and whole-file helpers on a POSIX host, where a path is its bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/temp_directory.h"

namespace talmor::testing {

std::filesystem::path hostPath(const std::string& path) { return path; }

std::string runPath(const std::filesystem::path& path) { return path.string(); }

TempDirectory::TempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/talmor-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void setMode(const std::string& path, unsigned mode) { ::chmod(path.c_str(), mode); }

}  // namespace talmor::testing
