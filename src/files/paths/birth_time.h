// When a file was created, as far as the file system keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace talmor {

class DirectoryNames;

struct BirthTime {
  enum class Kind {
    Known,    // `seconds` holds it, since the epoch
    Missing,  // there is no such file
    Unknown,  // the file system keeps no birth time, or the file cannot be examined
  };
  Kind kind = Kind::Unknown;
  std::int64_t seconds = 0;
  std::string why;  // for Unknown: what stood in the way, e.g. "access refused"
};

// The birth time of the regular file at the absolute `path`, opened as the run opens a file to
// read (see openRegularFile): a link is followed only when the run may follow it.
BirthTime fileBirthTime(DirectoryNames& names, const std::string& path);

}  // namespace talmor
