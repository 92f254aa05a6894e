// Opening the files a run reads and writes so that nobody who can write the door directory
// can make it open anything else: a name is examined before it is opened, and the descriptor
// is checked to be the very file examined.
#pragma once

#include <string>

#include "base/run_error.h"
#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;

struct CheckedOpen {
  int fd = -1;
  // 0 when open; else the errno of the failure: ENOENT for a missing file (or a link to
  // none), EACCES for a link in the door directory that belongs to neither the run's user
  // nor root, or a name that changed between its examination and the open.
  int error = 0;
  bool notRegular = false;   // the name is a directory, a FIFO, a device...: never opened
  bool foreignLink = false;  // EACCES for a link in the door directory of another user
  bool unsafeWay = false;    // EACCES for a way through a link or directory of another user
  std::string unsafeStep;    // then the step at fault, as FileWalk::unsafeStep says it
  bool readOnly = false;     // EACCES for an open to write a file that is read-only (isReadOnly)
  FileStatus info;           // of the file open, when it is
};

// Opens the regular file at the absolute `path` with `access` (open_flag::readOnly,
// writeOnly or readWrite): through the door directory when it lies there (see
// DirectoryNames::placeOf), else by its path. A symbolic link in the door directory is
// followed only when it may be (see above). A name with a directory in it, a path outside the
// door directory (once one is held) and the target of a link the run follows are walked step
// by step (see
// walkToFile): a way through another user's link or a directory that another user could
// change is refused (unsafeWay); a file the walk finds in the door directory, whatever its path
// says, is judged as a name there, and the door directory is passed by its identity as the
// door, not as a directory of the way. A host that cannot walk a path so follows the path, and a
// followed link is then checked to be the same link after the open.
CheckedOpen openRegularFile(DirectoryNames& names, const std::string& path, unsigned access);

// The program's own reason for refusing a name that is no regular file (CheckedOpen::notRegular,
// with its `info`): a directory, or any other kind.
Refusal refusalOfKind(const FileStatus& info);

// Creates the new file `path` (O_EXCL, never through a link) with `permissions`: the
// descriptor, or -1 with errno set.
int createFile(DirectoryNames& names, const std::string& path, unsigned access,
               std::uint32_t permissions);

// Removes the file `path`: 0, or -1 with errno set.
int removeFile(DirectoryNames& names, const std::string& path);

// Whether a link owned by `owner` may be followed in the door directory.
bool isTrustedOwner(const DirectoryNames& names, std::uint32_t owner);

// What makes a file that the run made and keeps in the door directory (its journal, its record
// of the month) the run's own, as its fstat gave it: each term, so that a caller can say which
// fails first in its own words.
struct OwnFileCheck {
  bool regular = false;
  bool oneLink = false;
  bool ownedByRun = false;   // by `user`, the user the run acts as, or by root
  bool keptPrivate = false;  // writable by neither its group nor others
  bool isOwn() const { return regular && oneLink && ownedByRun && keptPrivate; }
};
OwnFileCheck checkOwnFile(const FileStatus& info, std::uint32_t user);

// Why the file that `info` describes (as lstat or fstat gave it) is not the own of a run acting
// as `user` (checkOwnFile), in words for the operator, the first term that fails: "it is a
// symbolic link", "it is not a regular file", "it has 2 links", "it belongs to user 1001,
// neither this run's user nor root", "it is writable by group or others";
// empty when it is its own. The one wording of the run's lock file, its journal and its record
// of the month.
std::string whyNotOwnFile(const FileStatus& info, std::uint32_t user);

}  // namespace talmor
