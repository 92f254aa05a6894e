#include "files/rollback_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "files/path_completion.h"
#include "files/system_calls.h"

namespace talmor {

namespace {

constexpr std::string_view magic = "TALMOR ROLLBACK JOURNAL 1\r\n";
constexpr std::size_t mostOrigins = 16;
constexpr std::size_t longestName = 255;
constexpr std::uint64_t longestReplaced = 1u << 20;

std::uint64_t checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

void putNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> number() {
    if (bytes_.size() < 8) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
      value = (value << 8) | static_cast<unsigned char>(bytes_[static_cast<std::size_t>(i)]);
    }
    bytes_.remove_prefix(8);
    return value;
  }
  std::optional<std::string> text(std::uint64_t length) {
    if (bytes_.size() < length) return std::nullopt;
    std::string text(bytes_.substr(0, static_cast<std::size_t>(length)));
    bytes_.remove_prefix(static_cast<std::size_t>(length));
    return text;
  }
  bool atEnd() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::optional<AppendOrigin> readOrigin(Reader& in) {
  const auto nameLength = in.number();
  if (!nameLength || *nameLength > longestName) return std::nullopt;
  auto name = in.text(*nameLength);
  const auto existed = in.number();
  const auto length = in.number();
  const auto start = in.number();
  const auto replacedLength = in.number();
  if (!name || !isPlainName(*name) || !existed || *existed > 1 || !length || !start ||
      !replacedLength || *start > *length || *replacedLength != *length - *start ||
      *replacedLength > longestReplaced || *length > INT64_MAX) {
    return std::nullopt;
  }
  if (*existed == 0 && *length != 0) return std::nullopt;
  auto replaced = in.text(*replacedLength);
  if (!replaced) return std::nullopt;
  return AppendOrigin{std::move(*name), *existed == 1, static_cast<off_t>(*length),
                      static_cast<off_t>(*start), std::move(*replaced)};
}

int restore(SystemCalls& system, const std::string& directory, const AppendOrigin& origin, int fd) {
  const std::string path = (directory == "/" ? "" : directory) + "/" + origin.name;
  if (!origin.existed) {
    return system.unlink(path) == 0 || errno == ENOENT ? 0 : errno;
  }
  const bool opened = fd < 0;
  if (opened) {
    // Through a link as the append went: a bulletin may be linked in from the board's files.
    fd = system.open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    // A bulletin that is gone has nothing left of it to put back.
    if (fd < 0) return errno == ENOENT ? 0 : errno;
  }
  int error = 0;
  const auto count = origin.replaced.size();
  const ssize_t written = writeAt(system, fd, origin.replaced.data(), count, origin.start);
  if (written < 0) {
    error = errno;
  } else if (static_cast<std::size_t>(written) < count) {
    error = ENOSPC;
  } else if (system.ftruncate(fd, origin.length) != 0 || system.fsync(fd) != 0) {
    error = errno;
  }
  if (opened && system.close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

std::string encodeJournal(const std::vector<AppendOrigin>& origins) {
  std::string out(magic);
  putNumber(out, origins.size());
  for (const AppendOrigin& origin : origins) {
    putNumber(out, origin.name.size());
    out += origin.name;
    putNumber(out, origin.existed ? 1 : 0);
    putNumber(out, static_cast<std::uint64_t>(origin.length));
    putNumber(out, static_cast<std::uint64_t>(origin.start));
    putNumber(out, origin.replaced.size());
    out += origin.replaced;
  }
  putNumber(out, checksum(out));
  return out;
}

std::optional<std::vector<AppendOrigin>> decodeJournal(std::string_view bytes) {
  if (bytes.size() < magic.size() + 16 || bytes.substr(0, magic.size()) != magic) {
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader sum(bytes.substr(body.size()));
  if (sum.number() != checksum(body)) return std::nullopt;
  Reader in(body.substr(magic.size()));
  const auto count = in.number();
  if (!count || *count > mostOrigins) return std::nullopt;
  std::vector<AppendOrigin> origins;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto origin = readOrigin(in);
    if (!origin) return std::nullopt;
    origins.push_back(std::move(*origin));
  }
  if (!in.atEnd()) return std::nullopt;
  return origins;
}

int writeJournal(SystemCalls& system, const std::string& path, const std::string& bytes) {
  const int fd =
      system.open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) return errno;
  int error = 0;
  const ssize_t written = writeAt(system, fd, bytes.data(), bytes.size(), 0);
  if (written < 0) {
    error = errno;
  } else if (static_cast<std::size_t>(written) < bytes.size()) {
    error = ENOSPC;
  } else if (system.fsync(fd) != 0) {
    error = errno;
  }
  if (system.close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = syncDirectory(system, directoryOf(path));
  if (error != 0) system.unlink(path);  // best effort: a torn journal is removed by the next run
  return error;
}

int rollBack(SystemCalls& system, const std::string& path, const std::vector<AppendOrigin>& origins,
             const std::vector<int>& fds) {
  const std::string directory = directoryOf(path);
  bool removedAny = false;
  for (std::size_t i = origins.size(); i-- > 0;) {
    const int fd = i < fds.size() ? fds[i] : -1;
    if (const int error = restore(system, directory, origins[i], fd); error != 0) return error;
    removedAny = removedAny || !origins[i].existed;
  }
  // A removed file must stay removed before the journal that says so goes.
  if (removedAny) {
    if (const int error = syncDirectory(system, directory); error != 0) return error;
  }
  return removeJournal(system, path);
}

int removeJournal(SystemCalls& system, const std::string& path) {
  if (system.unlink(path) != 0) return errno == ENOENT ? 0 : errno;
  return syncDirectory(system, directoryOf(path));
}

}  // namespace talmor
