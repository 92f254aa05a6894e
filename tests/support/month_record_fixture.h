// The record of the month as another program might have left it, for the record's tests.
#pragma once

#include <string>

#include "support/temp_directory.h"

namespace talmor::testing {

// Writes the record file of MARPLEX with `bytes`, with a mode no umask changes.
inline void plantRecord(const TempDirectory& door, const std::string& bytes, unsigned mode = 0644) {
  writeFile(door / ".MARPLEX.MONTH", bytes);
  setMode(door / ".MARPLEX.MONTH", mode);
}

}  // namespace talmor::testing
