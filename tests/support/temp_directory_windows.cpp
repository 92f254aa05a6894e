// The scratch directories and whole-file helpers on Windows, where the run names a file
// "/C:/..." and the file system takes UTF-16 names.
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "support/temp_directory.h"

namespace talmor::testing {

// On Windows names are UTF-8 too.
std::filesystem::path hostPath(const std::string& path) {
  std::string host = path;
  if (host.size() >= 3 && host[0] == '/' && host[2] == ':') host.erase(0, 1);
  return std::filesystem::path(std::u8string(host.begin(), host.end()));
}

std::string runPath(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

TempDirectory::TempDirectory() {
  // Named as the run names paths: "/C:/Users/.../Temp/talmor-test-...".
  static unsigned made = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate =
        base / ("talmor-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++made) + "-" + std::to_string(::GetTickCount64() % 100000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      std::string path = runPath(candidate);
      std::replace(path.begin(), path.end(), '\\', '/');
      while (path.size() > 3 && path.back() == '/') path.pop_back();
      path_ = "/" + path;
      return;
    }
    if (error && error != std::errc::file_exists) throw std::runtime_error("mkdir failed");
  }
}

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(hostPath(path), error).type() !=
         std::filesystem::file_type::not_found;
}

void setMode(const std::string& path, unsigned mode) {
  // Windows keeps one bit of these: whether the file is read-only.
  std::error_code ignored;
  std::filesystem::permissions(hostPath(path), static_cast<std::filesystem::perms>(mode & 0777),
                               std::filesystem::perm_options::replace, ignored);
}

}  // namespace talmor::testing
