#include "files/birth_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/file_failures.h"
#include "files/system_calls.h"

namespace talmor {

BirthTime fileBirthTime(SystemCalls& system, const std::string& path) {
  struct statx info {};
  if (system.statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return {BirthTime::Kind::Missing, 0, {}};
    return {BirthTime::Kind::Unknown, 0, fileFailure(FileOperation::OpenForReading, error).message};
  }
  // Some file systems fill the field with the epoch itself rather than leave it out; no
  // score file was made in 1970.
  const bool epoch = info.stx_btime.tv_sec == 0 && info.stx_btime.tv_nsec == 0;
  if ((info.stx_mask & STATX_BTIME) == 0 || epoch) {
    return {BirthTime::Kind::Unknown, 0, "the file system keeps no birth time"};
  }
  return {BirthTime::Kind::Known, info.stx_btime.tv_sec, {}};
}

}  // namespace talmor
