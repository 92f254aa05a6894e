// The door and the dates of the catch-up tests. A file's birth time cannot be set, so their
// files are created for real, now, and the run's clock is moved instead.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_harness.h"

namespace talmor::testing {

// A date "MM-DD-YYYY" of this month (the month the test's files were created in), on `day`.
std::string thisMonthOn(const char* day);
// A date of the month after this one, on `day`.
std::string nextMonthOn(const char* day);
// This month as its record names it, "2026-12", and as the bulletins show it, "12/26".
std::string thisMonthRecorded();
std::string thisMonthShown();
// The month before this one, as its record names it.
std::string lastMonthRecorded();

// Whether the file system of the scratch directories keeps birth times at all. The tests that
// need them are in suites named ...WithBirthTimes, which configure lists only where it finds
// them kept; such a test asserts it first, with this reason.
bool birthTimesKept();
inline constexpr const char* noBirthTimes =
    "the scratch directory's file system keeps no birth time, though it did when the build was "
    "configured (is TMPDIR another file system now?)";

// The example door with a user's file and a plain bulletin.
class CatchUpRun : public ::testing::Test {
 protected:
  void SetUp() override;
  // The door's names as long as no run has changed it.
  std::vector<std::string> untouched() const;
  RunHarness door;
};

// The cases of a missed first, which only a birth time tells.
class CatchUpRunWithBirthTimes : public CatchUpRun {
 protected:
  void SetUp() override;
};

}  // namespace talmor::testing
