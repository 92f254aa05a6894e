// Where the appends to a file go: the refusals of a file opened to be appended to, and its
// append point.
#pragma once

#include <string>

#include "host/system_calls.h"

namespace talmor {

class DirectoryNames;
class FileHolds;
struct AppendOrigin;
struct CheckedOpen;

// Where the appends to a file go, and what they overwrite.
struct AppendPoint {
  FileOffset length = 0;
  FileOffset writeAt = 0;
  std::string replaced;  // the bytes from writeAt to the end
  std::string trailer;   // a SAUCE trailer among them, which goes behind the new lines
};

// Raises "Path/File access error" for a name that is no regular file (a directory, a FIFO, a
// device: never opened), a link the run does not follow, or a read-only file that an open to
// write refused (CheckedOpen::readOnly: said as read-only, as it is to root, whoever runs this);
// returns for any other open.
void refuseWhatCannotBeOpened(const CheckedOpen& opened);

// Whether the directory a missing file was looked for in exists: a missing file is then
// "File not found", else "Path not found". A link to a directory counts as one.
bool directoryExists(DirectoryNames& names, const std::string& path);

// The append point of the file open as `fd` (`opened` its status when opening it has just
// taken it): the first byte 26 among the last 128 bytes, or the end; in a file that ends with
// a SAUCE record, in front of the record. A file that is no regular file, or (not `created`
// for this) has no write permission bit at all, fails with "Path/File access error"; the file
// is then held for writing (FileHolds::holdForWriting), which fails as opening does. With a
// `putBack`, the file is taken as a rollback of it leaves it (FileHolds::plannedOrigin).
AppendPoint findAppendPoint(SystemCalls& system, FileHolds& holds, int fd, bool created,
                            const FileStatus* opened = nullptr,
                            const AppendOrigin* putBack = nullptr);

}  // namespace talmor
