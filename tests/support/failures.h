// The failure number that an operation raises, for table-driven tests.
#pragma once

#include <cstdint>

#include "base/run_error.h"

namespace talmor::testing {

// 0 when `operation` completes; the RunError's number when it fails.
template <typename Operation>
std::int16_t failureOf(Operation&& operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return error.number;
  }
  return 0;
}

}  // namespace talmor::testing
