// The door of the whole-run tests of the monthly reset.
#pragma once

#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace talmor::testing {

// The example door with both bulletins empty.
class DataFileRemoval : public ::testing::Test {
 protected:
  void SetUp() override;
  // A run of Marplex Quiz on the first.
  RunResult run();
  RunHarness door;
};

}  // namespace talmor::testing
