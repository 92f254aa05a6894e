// The door of the whole-run tests of the generator.
#pragma once

#include <gtest/gtest.h>

#include "support/run_harness.h"

namespace talmor::testing {

// The example door with a user's file.
class GeneratorRunTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Checks that the run changed no file of the door directory.
  void expectUntouched();
  RunHarness door;
};

}  // namespace talmor::testing
