// What the fuzz targets share: a scratch directory and a check that stops at a broken rule.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace talmor::fuzzing {

// A directory of its own under /tmp, made at the first call.
inline const std::string& scratch() {
  static const std::string directory = [] {
    std::string pattern = "/tmp/talmor-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return directory;
}

// A broken rule is a finding: abort, so that the fuzzer keeps the input.
inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace talmor::fuzzing
