#include "base/run_error.h"

#include <gtest/gtest.h>

#include "base/texts.h"

namespace talmor {
namespace {

TEST(FailureMessage, KnownNumbersHaveTheirFixedMessages) {
  const struct {
    std::int16_t number;
    const char* message;
  } cases[] = {
      {5, "Illegal function call"},
      {7, "Out of memory"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(failureMessage(c.number), c.message);
  }
}

TEST(FailureMessage, UnknownNumbersAreUnprintable) {
  for (const int number : {0, 1, 6, 63, 77, 255, -1}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(failureMessage(static_cast<std::int16_t>(number)), "Unprintable error");
  }
}

TEST(RunError, CodeLocationIsStableForOnePlaceAndDiffersBetweenPlaces) {
  const auto raisedHere = [] { return makeRunError(failure::DiskFull); };
  const RunError first = raisedHere();
  const RunError again = raisedHere();
  const RunError elsewhere = makeRunError(failure::DiskFull);
  EXPECT_EQ(first.segment, again.segment);
  EXPECT_EQ(first.offset, again.offset);
  EXPECT_EQ(first.segment, elsewhere.segment);  // same source file
  EXPECT_NE(first.offset, elsewhere.offset);    // another line
  EXPECT_EQ(first.message, "Disk full");
}

TEST(RunError, TheOffsetIsTheLineThatRaisedIt) {
  const RunError raised = makeRunError(failure::DiskFull);
  EXPECT_EQ(raised.offset, __LINE__ - 1);
}

}  // namespace
}  // namespace talmor
