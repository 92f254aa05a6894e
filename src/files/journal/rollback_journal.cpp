/*
 * Encodes and decodes the journal from which cut-off appends are undone, and does the undoing.
 * encodeJournal and readJournal mirror each other field by field, so a change of layout must be
 * made in both. writeJournal puts the journal on stable storage before it returns; rollBack takes
 * the files from last to first and removes the journal only once all of them succeeded. The
 * undoing can be repeated after an interruption, since files already restored are recognized and
 * left alone.
 */
#include "files/journal/rollback_journal.h"

#include <cerrno>
#include <cstdint>

#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

constexpr std::string_view magic = "TALMOR ROLLBACK JOURNAL 3\r\n";
// These limits are applied when a journal is read. encodeJournal does not check them, so its
// callers must keep within them for the journal to read back.
constexpr std::size_t longestStamp = 128;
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

// Writes eight bytes, lowest first, whatever the host's byte order: 258 becomes 02 01 and six
// zeros.
void putNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Takes fields from the front of a view it does not own. A read that would run past the end gives
// nullopt and takes nothing.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> number() {
    if (bytes_.size() < 8) return std::nullopt;
    std::uint64_t value = 0;
    // Goes from the highest byte down, undoing putNumber: 02 01 and six zeros give (1 << 8) | 2 =
    // 258.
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
  std::size_t left() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
};

// A slash could lead out of the journal's directory, and a NUL would cut the name short in a
// system call. The view is given its length of 2 because the literal would otherwise end at its
// NUL.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::optional<AppendOrigin> readOrigin(Reader& in) {
  const auto nameLength = in.number();
  if (!nameLength || *nameLength > longestName) return std::nullopt;
  auto name = in.text(*nameLength);
  const auto existed = in.number();
  const auto device = in.number();
  const auto inode = in.number();
  const auto length = in.number();
  const auto start = in.number();
  const auto replacedLength = in.number();
  // `start` is compared with `length` before the subtraction, which would wrap otherwise. With
  // length 1000 and start 900, exactly 100 replaced bytes must follow. The limit on `length` keeps
  // the casts to signed numbers below in range.
  if (!name || !isPlainName(*name) || !existed || *existed > 1 || !device || !inode || !length ||
      !start || !replacedLength || *start > *length || *replacedLength != *length - *start ||
      *replacedLength > longestReplaced || *length > INT64_MAX / 2) {
    return std::nullopt;
  }
  if (*existed == 0 && *length != 0) return std::nullopt;
  auto replaced = in.text(*replacedLength);
  if (!replaced) return std::nullopt;
  AppendOrigin origin;
  origin.name = std::move(*name);
  origin.existed = *existed == 1;
  origin.identity = {*device, *inode};
  origin.length = static_cast<std::int64_t>(*length);
  origin.start = static_cast<std::int64_t>(*start);
  origin.replaced = std::move(*replaced);
  const auto target = in.number();
  if (!target || *target > INT64_MAX / 2) return std::nullopt;
  // The target is stored one higher, so that 0 can mean none: 501 stands for 500, and 1 for an
  // empty file.
  if (*target != 0) origin.target = static_cast<std::int64_t>(*target - 1);
  return origin;
}

// Whether the file open as `fd` holds the bytes of `origin` already: its length and the bytes
// from the append point. 0 and `same` set, or the errno of a failed call.
int holdsOrigin(SystemCalls& system, int fd, const AppendOrigin& origin, bool& same) {
  FileStatus info;
  if (system.fstat(fd, info) != 0) return errno;
  same = false;
  // The length is compared first, so the tail is read only from a file of the right size. Bytes
  // before `start` are not looked at.
  if (info.size != origin.length) return 0;
  std::string bytes(origin.replaced.size(), '\0');
  const std::int64_t got = readAt(system, fd, bytes.data(), bytes.size(), origin.start);
  if (got < 0) return errno;
  same = static_cast<std::size_t>(got) == bytes.size() && bytes == origin.replaced;
  return 0;
}

// Undoes one origin. A file that did not exist before is removed by its name, whether or not `fd`
// is open; one that existed gets its tail and length back through `fd`. `putBack` is set here but
// never cleared, so the caller starts it at false and can gather it over several origins.
int restore(DirectoryNames& names, const std::string& directory, const AppendOrigin& origin, int fd,
            bool& putBack) {
  SystemCalls& system = names.system();
  if (!origin.existed) {
    if (fd >= 0) {
      FileStatus info;
      if (system.fstat(fd, info) == 0 && info.size > 0) putBack = true;
    }
    // A file already gone is what was wanted, so ENOENT is success; this lets an interrupted
    // rollback run again.
    if (removeFile(names, pathIn(directory, origin.name)) == 0) return 0;
    return errno == ENOENT ? 0 : errno;
  }
  // A bulletin that is gone has nothing left of it to put back.
  if (fd < 0) return 0;
  bool same = false;
  if (const int error = holdsOrigin(system, fd, origin, same); error != 0) return error;
  if (same) return 0;
  putBack = true;
  const auto count = origin.replaced.size();
  // With start 900, length 1000 and a file grown to 1300, bytes 900 to 999 are rewritten, the rest
  // is cut off at 1000, and the result is synced before the journal may go.
  const std::int64_t written = writeAt(system, fd, origin.replaced.data(), count, origin.start);
  if (written < 0) return errno;
  if (static_cast<std::size_t>(written) < count) return ENOSPC;
  if (system.ftruncate(fd, origin.length) != 0 || system.fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace

std::string encodeJournal(const std::vector<AppendOrigin>& origins, std::string_view recordStamp,
                          std::uint64_t journalDevice) {
  std::string out(magic);
  putNumber(out, recordStamp.size());
  out += recordStamp;
  putNumber(out, journalDevice);
  putNumber(out, origins.size());
  for (const AppendOrigin& origin : origins) {
    putNumber(out, origin.name.size());
    out += origin.name;
    putNumber(out, origin.existed ? 1 : 0);
    putNumber(out, origin.identity.device);
    putNumber(out, origin.identity.inode);
    putNumber(out, static_cast<std::uint64_t>(origin.length));
    putNumber(out, static_cast<std::uint64_t>(origin.start));
    putNumber(out, origin.replaced.size());
    out += origin.replaced;
    // The length the appends make the file, 0 for none: known before the journal is written.
    putNumber(out, origin.target ? static_cast<std::uint64_t>(*origin.target) + 1 : 0);
  }
  // The argument is computed before the number is added, so the checksum covers everything in
  // front of it, the magic included.
  putNumber(out, checksum(out));
  return out;
}

std::optional<std::vector<AppendOrigin>> decodeJournal(std::string_view bytes) {
  auto contents = readJournal(bytes);
  if (!contents) return std::nullopt;
  return std::move(contents->origins);
}

std::optional<JournalContents> readJournal(std::string_view bytes) {
  if (!bytes.starts_with(magic)) return std::nullopt;
  Reader in(bytes.substr(magic.size()));
  JournalContents contents;
  const auto stampLength = in.number();
  if (!stampLength || *stampLength > longestStamp) return std::nullopt;
  auto stamp = in.text(*stampLength);
  const auto device = in.number();
  if (!stamp || !device) return std::nullopt;
  contents.recordStamp = std::move(*stamp);
  contents.journalDevice = *device;
  const auto count = in.number();
  if (!count || *count > mostOrigins) return std::nullopt;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto origin = readOrigin(in);
    if (!origin) return std::nullopt;
    contents.origins.push_back(std::move(*origin));
  }
  // Measured before the checksum is taken, so it spans just what encodeJournal summed. A missing
  // checksum is nullopt and compares unequal; bytes left after it are refused too.
  const std::size_t bodyLength = bytes.size() - in.left();
  if (in.number() != checksum(bytes.substr(0, bodyLength)) || !in.atEnd()) return std::nullopt;
  return contents;
}

// Holds for a torn beginning as well: "TALMOR RO" and an empty file are prefixes of the magic, and
// zeros can be what a crash leaves of a file whose length alone reached the disk.
bool isInJournalFormat(std::string_view bytes) {
  const std::string_view start = bytes.substr(0, magic.size());
  return magic.starts_with(start) || start.find_first_not_of('\0') == std::string_view::npos;
}

int syncDirectoryAt(DirectoryNames& names, const std::string& path) {
  if (names.doorFd() >= 0 && path == names.doorPath()) {
    return syncDirectory(names.system(), names.doorFd());
  }
  return syncDirectory(names.system(), path);
}

int writeJournal(DirectoryNames& names, const std::string& path, const std::string& bytes,
                 FileDescriptor& journalFd) {
  SystemCalls& system = names.system();
  journalFd.reset();
  // Only the run's user may read it: it holds the bytes of the bulletins' tails.
  FileDescriptor journal(system, createFile(names, path, open_flag::writeOnly, 0600));
  if (!journal.isOpen()) return errno;
  int error = writeAndSync(system, journal.get(), bytes);
  // Syncing the file does not cover its name in the directory; without this a crash could lose the
  // journal and keep appends made after it.
  if (error == 0) error = syncDirectoryAt(names, directoryOf(path));
  if (error != 0) {
    journal.reset();
    removeFile(names, path);  // best effort: a torn journal goes with the next run
    return error;
  }
  journalFd = std::move(journal);
  return 0;
}

int rollBack(DirectoryNames& names, const std::string& path,
             const std::vector<AppendOrigin>& origins, const std::vector<int>& fds, bool& putBack) {
  const std::string directory = directoryOf(path);
  bool removedAny = false;
  // Runs from the last origin to the first, so if two named one file, the earlier state would be
  // the one left. No origins means no turns.
  for (std::size_t i = origins.size(); i-- > 0;) {
    // A missing descriptor counts as -1: a file that existed is then passed over, while one that
    // did not is still removed by name.
    const int fd = i < fds.size() ? fds[i] : -1;
    if (const int error = restore(names, directory, origins[i], fd, putBack); error != 0) {
      return error;
    }
    removedAny = removedAny || !origins[i].existed;
  }
  // A removed file must stay removed before the journal that says so goes.
  if (removedAny) {
    if (const int error = syncDirectoryAt(names, directory); error != 0) return error;
  }
  // Reached only when no origin failed; the returns above leave the journal in place for another
  // try.
  return removeJournal(names, path);
}

int fileHoldsOrigin(SystemCalls& system, int fd, const AppendOrigin& origin, bool& same) {
  return holdsOrigin(system, fd, origin, same);
}

// A journal that is already gone counts as removed, and the directory is then not synced.
int removeJournal(DirectoryNames& names, const std::string& path, bool synced) {
  if (removeFile(names, path) != 0) return errno == ENOENT ? 0 : errno;
  return synced ? syncDirectoryAt(names, directoryOf(path)) : 0;
}

}  // namespace talmor
