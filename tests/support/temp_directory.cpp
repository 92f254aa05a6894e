#include "support/temp_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace talmor::testing {

// On Windows names are UTF-8 too.
std::filesystem::path hostPath(const std::string& path) {
#ifdef _WIN32
  std::string host = path;
  if (host.size() >= 3 && host[0] == '/' && host[2] == ':') host.erase(0, 1);
  return std::filesystem::path(std::u8string(host.begin(), host.end()));
#else
  return path;
#endif
}

namespace {

std::string utf8Name(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
#else
  return path.string();
#endif
}

}  // namespace

TempDirectory::TempDirectory() {
#ifdef _WIN32
  // Named as the run names paths: "/C:/Users/.../Temp/talmor-test-...".
  static unsigned made = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate =
        base / ("talmor-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(++made) + "-" + std::to_string(::GetTickCount64() % 100000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      std::string path = utf8Name(candidate);
      std::replace(path.begin(), path.end(), '\\', '/');
      while (path.size() > 3 && path.back() == '/') path.pop_back();
      path_ = "/" + path;
      return;
    }
    if (error && error != std::errc::file_exists) throw std::runtime_error("mkdir failed");
  }
#else
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/talmor-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Read-only entries and directories without permissions must not survive the test.
  for (auto it = std::filesystem::recursive_directory_iterator(
           hostPath(path_), std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(hostPath(path_), ignored);
}

std::vector<std::string> TempDirectory::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(hostPath(path_))) {
    names.push_back(utf8Name(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(hostPath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(hostPath(path), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool exists(const std::string& path) {
#ifdef _WIN32
  std::error_code error;
  return std::filesystem::symlink_status(hostPath(path), error).type() !=
         std::filesystem::file_type::not_found;
#else
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
#endif
}

void makeDirectory(const std::string& path) { std::filesystem::create_directories(hostPath(path)); }

void removeFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(hostPath(path), ignored);
}

void renameFile(const std::string& from, const std::string& to) {
  std::error_code ignored;
  std::filesystem::rename(hostPath(from), hostPath(to), ignored);
}

void setMode(const std::string& path, unsigned mode) {
#ifdef _WIN32
  // Windows keeps one bit of these: whether the file is read-only.
  std::error_code ignored;
  std::filesystem::permissions(hostPath(path), static_cast<std::filesystem::perms>(mode & 0777),
                               std::filesystem::perm_options::replace, ignored);
#else
  ::chmod(path.c_str(), mode);
#endif
}

}  // namespace talmor::testing
