#include "inputs/bulletin_period.h"

#include <gtest/gtest.h>

#include "base/failure_policy.h"
#include "support/captured_console.h"

namespace talmor {
namespace {

using testing::CapturedConsole;

TEST(DateGate, ReportsTheMonthBeforeTheFirst) {
  const struct {
    const char* date;
    std::int16_t month, year;
    const char* monthText;
    const char* yearText;
  } cases[] = {
      {"02-01-1993", 1, 93, "01", "93"},  {"01-01-1993", 12, 92, "12", "92"},
      {"01-01-2000", 12, 99, "12", "99"}, {"01-01-2001", 12, 0, "12", " 0"},
      {"03-01-2005", 2, 5, "02", " 5"},   {"11-01-2010", 10, 10, "10", "10"},
      {"12-01-2010", 11, 10, "11", "10"}, {"10-01-2026", 9, 26, "09", "26"},
      {"01-01-2100", 12, 99, "12", "99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_TRUE(isFirstOfMonth(c.date));
    BulletinPeriod period = reportedPeriod(c.date);
    EXPECT_EQ(period.month, c.month);
    EXPECT_EQ(period.year, c.year);
    formatPeriodTexts(period);
    EXPECT_EQ(period.monthText, c.monthText);
    EXPECT_EQ(period.yearText, c.yearText);
  }
}

TEST(DateGate, EndsTheRunOnAnyOtherDay) {
  for (const char* date : {"03-02-1993", "03-10-1993", "03-31-1993", "01-11-2000", "03-1 -1993"}) {
    SCOPED_TRACE(date);
    EXPECT_FALSE(isFirstOfMonth(date));
  }
  CapturedConsole console;
  EXPECT_THROW(endAtDateGate(console), RunEnd);
  EXPECT_EQ(console.output, "\r\n    Only runs on 1st of the month !\r\n");
}

// A dry run on another day shows the next first, which reports the month of the date.
TEST(DateGate, TheNextFirstReportsTheMonthNowRunning) {
  const struct {
    const char* date;
    std::int16_t month, year;
  } cases[] = {{"03-17-1993", 3, 93}, {"12-31-1999", 12, 99}, {"01-05-2000", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const BulletinPeriod period = nextReportedPeriod(c.date);
    EXPECT_EQ(period.month, c.month);
    EXPECT_EQ(period.year, c.year);
  }
}

TEST(DecimalText, PutsABlankOrMinusInFront) {
  EXPECT_EQ(decimalText(0), " 0");
  EXPECT_EQ(decimalText(12), " 12");
  EXPECT_EQ(decimalText(-7), "-7");
  EXPECT_EQ(decimalText(-32768), "-32768");
}

}  // namespace
}  // namespace talmor
