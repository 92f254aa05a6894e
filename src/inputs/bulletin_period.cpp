#include "inputs/bulletin_period.h"

#include <cstdlib>

#include "base/console.h"
#include "base/failure_policy.h"

namespace talmor {

namespace {

std::int16_t twoDigits(const std::string& text, std::size_t position) {
  const auto digit = [&](std::size_t at) {
    const char c = at < text.size() ? text[at] : '0';
    return (c >= '0' && c <= '9') ? c - '0' : 0;
  };
  return static_cast<std::int16_t>(digit(position) * 10 + digit(position + 1));
}

std::string lastTwo(const std::string& text) { return text.substr(text.size() - 2); }

}  // namespace

std::string decimalText(std::int16_t value) {
  // Built by appending: g++ 12 at -O3 sees a false overlap (-Wrestrict) in a text that is
  // put in front of a std::string.
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(std::abs(static_cast<int>(value)));
  return text;
}

BulletinPeriod reportedPeriod(const std::string& dateText) {
  const std::int16_t currentMonth = twoDigits(dateText, 0);
  const std::int16_t currentYear = twoDigits(dateText, 8);
  BulletinPeriod period;
  period.month = currentMonth == 1 ? std::int16_t{12} : static_cast<std::int16_t>(currentMonth - 1);
  if (period.month == 12) {
    period.year = currentYear == 0 ? std::int16_t{99} : static_cast<std::int16_t>(currentYear - 1);
  } else {
    period.year = currentYear;
  }
  return period;
}

BulletinPeriod nextReportedPeriod(const std::string& dateText) {
  BulletinPeriod period;
  period.month = twoDigits(dateText, 0);
  period.year = twoDigits(dateText, 8);
  return period;
}

bool isFirstOfMonth(const std::string& dateText) {
  return dateText.size() >= 5 && dateText.substr(3, 2) == "01";
}

void endAtDateGate(Console& console) {
  writeConsoleLine(console, "");
  writeConsoleLine(console, "    Only runs on 1st of the month !");
  endRun();
}

void formatPeriodTexts(BulletinPeriod& period) {
  const std::string month = decimalText(period.month);
  if (month.size() == 3) {
    period.monthText = lastTwo(month);
  } else {
    period.monthText = std::string(1, '0') + month.back();
  }
  period.yearText = lastTwo(decimalText(period.year));
}

}  // namespace talmor
