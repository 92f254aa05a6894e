// Completing DOS names against a scratch directory, for the tests of path completion.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "host/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor::testing {

// Each completion with names read afresh, as the first lookup of a run finds them.
inline std::string completeAnew(const std::string& current, std::string_view name, bool wildcards) {
  DirectoryNames names(realSystemCalls());
  return completePath(names, current, name, wildcards);
}

class PathCompletion : public ::testing::Test {
 protected:
  std::string complete(const std::string& name, bool wildcards = false) {
    return completeAnew(dir.path(), name, wildcards);
  }
  std::int16_t failure(const std::string& name, bool wildcards = false,
                       const std::string& current = "") {
    return failureOf(
        [&] { completeAnew(current.empty() ? dir.path() : current, name, wildcards); });
  }
  TempDirectory dir;
};

}  // namespace talmor::testing
