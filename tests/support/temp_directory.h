// Scratch directories and whole-file helpers for tests against the real file system.
#pragma once

#include <filesystem>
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

  // The names in the directory, sorted; an empty regular ".TALMOR.LCK" (a door's lock file)
  // left out.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

// A drive letter, followed by its colon, that this host has no drive for: "Z:" where there are
// no drives at all.
std::string missingDrive();

// The file system's path of `path` as the run names it (on Windows "/C:/..." is drive C:).
std::filesystem::path hostPath(const std::string& path);
// The run's name of the file system's `path`, in the bytes the run spells it with: the
// inverse of hostPath for a name (on Windows, UTF-8 of the UTF-16 name).
std::string runPath(const std::filesystem::path& path);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool exists(const std::string& path);
void makeDirectory(const std::string& path);
// Deletes the file `path`; renames `from` to `to`, in place of any file `to`.
void removeFile(const std::string& path);
void renameFile(const std::string& from, const std::string& to);
void setMode(const std::string& path, unsigned mode);

}  // namespace talmor::testing
