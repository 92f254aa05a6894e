// What the fuzz targets share: a scratch directory and a check that stops at a broken rule.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace talmor::fuzzing {

// A directory of its own under $TMPDIR (or /tmp), made at the first call. A fuzzer may end
// without running destructors, so it is never removed here: fuzz/run.sh points TMPDIR at a
// scratch directory of its own, which it removes.
inline const std::string& scratch() {
  static const std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/talmor-fuzz-XXXXXX";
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
