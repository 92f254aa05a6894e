// Sequential text files: the one file layer under every stage of the run. At most one file is
// open at a time; all reading and writing passes through a buffer of 512 bytes. Every failure
// is raised as a RunError.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmor {

class SystemCalls;

namespace detail {

inline constexpr std::size_t bufferSize = 512;

enum class Mode { Reading, Appending };

struct OpenFile {
  int fd = -1;
  Mode mode = Mode::Reading;
  std::string path;
  bool created = false;
  // Reading: the bytes of the buffer not yet taken, and whether the data has ended.
  std::size_t next = 0;
  std::size_t filled = 0;
  bool dataEnded = false;
  // Appending: the bytes of the buffer waiting to be written, where they go, and what follows
  // the new lines (a SAUCE trailer).
  std::size_t pending = 0;
  off_t writeAt = 0;
  std::string trailer;
  std::array<char, bufferSize> buffer{};
};

// What an append changed, so that it can be put back.
struct AppendOrigin {
  std::string path;
  bool created = false;
  off_t length = 0;
  off_t start = 0;
  std::string replaced;  // the bytes from `start` to the old end
};

}  // namespace detail

class TextFiles {
 public:
  // Relative names are taken from `currentDirectory`, an absolute path (empty when unknown).
  TextFiles(SystemCalls& system, std::string currentDirectory);
  // Releases a file still open without writing its buffer.
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // Opens an existing regular file for reading. A missing file fails with "File not found", a
  // missing directory on the way with "Path not found", a directory or any other kind of file
  // (a FIFO, a device) with "Path/File access error".
  void openForReading(std::string_view name);

  // Opens a regular file for appending, creating it (0666 less the umask) when it is missing.
  // Writing starts at the first byte 26 among the last 128 bytes, which is overwritten, or at
  // the end; in a file that ends with a SAUCE record, in front of the record. A file with no
  // write permission bit at all is read-only: "Path/File access error", whoever runs this.
  void openForAppending(std::string_view name);

  // The next line of the file open for reading. A line ends at CR, LF or CR LF; the data ends
  // at the first byte 26 or the physical end; byte 0 is dropped. Fails with "Input past end of
  // file" when no character is left, and with "Illegal function call" for a line longer than
  // longestLine (texts.h).
  std::string readLine();
  bool atEndOfData();

  // Writes the text's bytes unchanged and CR LF to the file open for appending.
  void writeLine(std::string_view text);

  // Closes every open file. A file that was appended to has its buffer written, is put on
  // stable storage and then closed; a failure of any of these is raised, the file closed.
  void closeAllFiles();

  // Appends since beginAppendJournal can be taken back by undoAppends: the open file is
  // dropped unwritten, every file appended to gets back its length and the bytes the appends
  // overwrote, and a file they created is removed. keepAppends ends the journal.
  void beginAppendJournal();
  void keepAppends();
  void undoAppends();

 private:
  using Mode = detail::Mode;
  using OpenFile = detail::OpenFile;
  using AppendOrigin = detail::AppendOrigin;

  bool fillBuffer();
  void bufferBytes(std::string_view bytes);
  void flushBuffer();
  void writeOut(const char* bytes, std::size_t count);
  void finishAppending();
  void syncDirectory(const std::string& directory);
  void startAppending(int fd, const std::string& path, bool created);
  void dropOpenFile();
  [[noreturn]] void failWrite(int error);
  void undo(const AppendOrigin& origin);

  SystemCalls& system_;
  std::string currentDirectory_;
  std::optional<OpenFile> open_;
  std::optional<std::vector<AppendOrigin>> journal_;
};

}  // namespace talmor
