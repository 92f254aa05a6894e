#include "files/paths/birth_time.h"

#include <cerrno>

#include "base/failure_policy.h"
#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

BirthTime fileBirthTime(DirectoryNames& names, const std::string& path) {
  const CheckedOpen opened = openRegularFile(names, path, open_flag::readOnly);
  if (opened.notRegular) {
    return {BirthTime::Kind::Unknown, 0, std::string(refusalWords(refusalOfKind(opened.info)))};
  }
  if (opened.fd < 0) {
    const int error = opened.error;
    if (error == ENOENT || error == ENOTDIR) return {BirthTime::Kind::Missing, 0, {}};
    return {BirthTime::Kind::Unknown, 0, refusalText(error)};
  }
  const FileDescriptor examined(names.system(), opened.fd);  // only examined
  std::optional<std::int64_t> seconds;
  const int result = names.system().birthTime(examined.get(), seconds);
  const int error = errno;
  if (result != 0) {
    return {BirthTime::Kind::Unknown, 0, refusalText(error)};
  }
  if (!seconds) return {BirthTime::Kind::Unknown, 0, "the file system keeps no birth time"};
  return {BirthTime::Kind::Known, *seconds, {}};
}

}  // namespace talmor
