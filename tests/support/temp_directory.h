// Scratch directories and whole-file helpers for tests against the real file system.
#pragma once

#include <string>
#include <vector>

namespace talmor::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when destroyed.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirectory(const std::string& path);
void setMode(const std::string& path, unsigned mode);

}  // namespace talmor::testing
