// Files that a run writes whole, such as the web page of the ANSI bulletin: each is written
// anew beside the old one and renamed over it, so that a reader (a web server) meets the old
// file or the new one, never a part of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;

struct ReplacedFile {
  int error = 0;           // the errno of a step that could not be taken on the way to it
  bool unsafe = false;     // its way leads through a link or directory another user could change
  std::string unsafeStep;  // then the step at fault, as FileWalk::unsafeStep says it
  int directory = -1;      // when found: the directory that holds it, open; the caller closes it
  std::string name;        // its name there
  std::string shown;       // as the operator names it, for the console
  // Why it is written again, for a dry run's listing.
  enum class Why { Missing, SourceChanges, Outdated };
  Why why = Why::Missing;
};

// Where the file `path` lies (`shown` names it): an absolute path walked from the root, a
// relative one from the directory open as `from` (the door directory; `currentDirectory`, its
// absolute path, when it is not open), as walkToFile walks a path for `user`. On a host that
// cannot walk a path so, the directory is opened by its path.
ReplacedFile findReplacedFile(SystemCalls& system, int from, const std::string& currentDirectory,
                              const std::string& path, std::uint32_t user, std::string shown);

// The file itself, its symbolic link not followed: 0, or the errno of the failure (ENOENT
// when there is none).
int statReplacedFile(SystemCalls& system, const ReplacedFile& file, FileStatus& info);

// Takes the next piece of a file's bytes: 0, or the errno of the failure.
using PieceWriter = std::function<int(std::string_view piece)>;
// Gives a file's bytes in pieces to `write`: 0, or the errno of the first failure.
using FileContents = std::function<int(const PieceWriter& write)>;
// Reads `count` bytes at `offset` into `buffer`, fewer only where the file ends: how many, or
// -1 with errno set.
using PieceReader =
    std::function<std::int64_t(char* buffer, std::size_t count, std::int64_t offset)>;

// Gives `bytes` whole, as one piece.
FileContents contentsOf(const std::string& bytes);

// The one way a run replaces a file whole (the record of the month, the web page), as git's
// lockfile does: writes what `contents` gives, as it gives it, to the new file `temporary` of
// the directory open as `directory` (created 0644 less the umask, never through a link; one
// left there by a run that was killed goes first), puts it on stable storage, renames it over
// `name` there and syncs the directory: 0, or the errno of the failure (that of `contents`
// included). A failure before the rename leaves the file as it was, and the new one removed.
int replaceWhole(SystemCalls& system, int directory, const std::string& name,
                 const std::string& temporary, const FileContents& contents);

// Replaces `file` whole (replaceWhole), its new file named as it is with "." in front and
// ".new" behind.
int replaceFile(SystemCalls& system, const ReplacedFile& file, const FileContents& contents);

// Opens the regular file at the absolute `path` as openRegularFile opens it and hands its
// size and a reader of it to `read`, closing it after: 0, or the errno of the open (EISDIR for
// a directory or any other file that is not a regular one, which is never opened), else what
// `read` returns.
int readRegularFile(DirectoryNames& names, const std::string& path,
                    const std::function<int(std::int64_t size, const PieceReader& reader)>& read);

}  // namespace talmor
