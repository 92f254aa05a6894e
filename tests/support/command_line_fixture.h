// The door of the whole-run tests of the command line.
#pragma once

#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace talmor::testing {

// The example door with a user's file.
class CommandLineRun : public ::testing::Test {
 protected:
  void SetUp() override;
  RunHarness door;
};

}  // namespace talmor::testing
