// The date gate: the generator works on the first of a month only, and reports the month
// that has just ended.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"

namespace talmor {

class Console;

struct BulletinPeriod {
  std::int16_t month = 0;  // 1 to 12, the month before the current one
  std::int16_t year = 0;   // 0 to 99, the last two digits of that month's year
  std::string monthText;   // two digits: 01 to 12
  std::string yearText;    // two characters: 10 to 99, or a blank and the digit
};

// A blank (or a minus sign for a negative value) and the decimal digits.
std::string decimalText(std::int16_t value);

// The month and year that a run on the first of the date's month reports.
BulletinPeriod reportedPeriod(const std::string& dateText);
// The month and year that the next first after the date's month reports: the date's own.
BulletinPeriod nextReportedPeriod(const std::string& dateText);
// Whether the date's day is the first, compared as a text: only "01" is.
bool isFirstOfMonth(const std::string& dateText);
// The date gate's end, on any day but the first: writes an empty line and
// "    Only runs on 1st of the month !" and ends the run. Does not return.
[[noreturn]] void endAtDateGate(Console& console);

// Fills in monthText and yearText from month and year.
void formatPeriodTexts(BulletinPeriod& period);

}  // namespace talmor
