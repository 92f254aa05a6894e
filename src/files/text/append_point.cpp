/*
 * Settles whether a file may be appended to, and at which byte the new lines go. An open's result
 * is first turned into a refusal where needed; findAppendPoint then checks the status, takes the
 * hold and reads the end of the file, in that order. It writes nothing: the caller gets the
 * offset, the bytes behind it and any trailer. With an origin to put back, the end is composed in
 * memory, as if that rollback were already done.
 */
#include "files/text/append_point.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/run_error.h"
#include "files/journal/rollback_journal.h"
#include "files/locks/file_holds.h"
#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/text/sauce_record.h"

namespace talmor {

namespace {

constexpr char endOfFileMark = '\x1a';
constexpr std::size_t markSearchLength = 128;

// Reads the file open as `fd` as a rollback of `origin` puts it back: its bytes up to the
// append point of the run that was cut off, then the bytes that run overwrote.
std::int64_t readPutBack(SystemCalls& system, int fd, const AppendOrigin& origin, char* buffer,
                         std::size_t count, FileOffset offset) {
  // With start 1000 and 60 replaced bytes, a read of 160 at 900 takes 100 bytes from the file and
  // 60 from the origin.
  std::size_t done = 0;
  if (offset < origin.start) {
    const auto fromFile =
        std::min<std::size_t>(count, static_cast<std::size_t>(origin.start - offset));
    const std::int64_t got = readAt(system, fd, buffer, fromFile, offset);
    if (got < 0) return -1;
    done = static_cast<std::size_t>(got);
    // The file ends before the origin's start: going on would join bytes that are not adjacent and
    // make the subtraction below negative.
    if (done < fromFile) return static_cast<std::int64_t>(done);
  }
  const auto at = static_cast<std::size_t>(offset + static_cast<FileOffset>(done) - origin.start);
  const std::size_t fromJournal =
      at < origin.replaced.size() ? std::min(count - done, origin.replaced.size() - at) : 0;
  std::memcpy(buffer + done, origin.replaced.data() + at, fromJournal);
  return static_cast<std::int64_t>(done + fromJournal);
}

}  // namespace

void refuseWhatCannotBeOpened(const CheckedOpen& opened) {
  if (opened.notRegular) raiseRefusal(failure::PathFileAccessError, refusalOfKind(opened.info));
  if (opened.foreignLink) raiseRefusal(failure::PathFileAccessError, Refusal::ForeignLink);
  if (opened.unsafeWay) {
    raiseRefusal(failure::PathFileAccessError, Refusal::UnsafeWay, opened.unsafeStep);
  }
  if (opened.readOnly) raiseRefusal(failure::PathFileAccessError, Refusal::ReadOnly);
}

bool directoryExists(DirectoryNames& names, const std::string& path) {
  const std::string directory = directoryOf(path);
  // The door's own directory is answered from its open descriptor, without a stat.
  if (names.doorFd() >= 0 && directory == names.doorPath()) return true;
  FileStatus info;
  return names.system().stat(directory, true, info) == 0 && info.kind == FileKind::Directory;
}

AppendPoint findAppendPoint(SystemCalls& system, FileHolds& holds, int fd, bool created,
                            const FileStatus* opened, const AppendOrigin* putBack) {
  FileStatus info;
  if (opened != nullptr) {
    info = *opened;
  } else if (system.fstat(fd, info) != 0) {
    raiseFileFailure(FileOperation::Read, errno);
  }
  if (info.kind != FileKind::Regular)
    raiseRefusal(failure::PathFileAccessError, refusalOfKind(info));
  // A file just created is exempt: a umask of 0222 leaves it 0444, though its descriptor can still
  // write.
  if (!created && isReadOnly(info)) raiseRefusal(failure::PathFileAccessError, Refusal::ReadOnly);
  if (const int error = holds.holdForWriting(fd, info); error != 0) {
    raiseFileFailure(FileOperation::OpenExisting, error);
  }

  const FileOffset length = putBack != nullptr ? putBack->length : info.size;
  const auto endLength = static_cast<std::size_t>(
      std::min<FileOffset>(length, static_cast<FileOffset>(longestSauceTrailer)));
  std::string end(endLength, '\0');
  const FileOffset endOffset = length - static_cast<FileOffset>(endLength);
  const auto readEnd = [&] {
    return putBack != nullptr ? readPutBack(system, fd, *putBack, end.data(), endLength, endOffset)
                              : readAt(system, fd, end.data(), endLength, endOffset);
  };
  if (endLength > 0 && readEnd() != static_cast<std::int64_t>(endLength)) {
    raiseFileFailure(FileOperation::Read, errno);
  }

  std::size_t start = end.size();
  AppendPoint point;
  if (const auto textEnd = sauceTextEnd(end)) {
    start = *textEnd;
    point.trailer = end.substr(start);
  } else {
    // The search runs forward, so the first mark in the range wins. A 50-byte file is searched
    // from 0; a mark at 40 gives writeAt 40 and 10 replaced bytes.
    const std::size_t searchFrom = end.size() - std::min(end.size(), markSearchLength);
    const auto mark = end.find(endOfFileMark, searchFrom);
    if (mark != std::string::npos) start = mark;
  }
  point.length = length;
  point.writeAt = endOffset + static_cast<FileOffset>(start);
  // Reaches to the end, so writeAt plus its size is the length; a trailer is in here too, since
  // the new lines overwrite it.
  point.replaced = end.substr(start);
  return point;
}

}  // namespace talmor
