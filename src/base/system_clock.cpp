#include "base/system_clock.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace talmor {

std::string SystemClock::dateText() const {
  const std::time_t now = std::time(nullptr);
  // One thread only: the C library's own result is not shared with anything.
  const std::tm* found = std::localtime(&now);
  const std::tm local = found != nullptr ? *found : std::tm{};
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                (local.tm_year + 1900) % 10000);
  return text;
}

namespace {

// Days from 1970-01-01 to the date of `time` (proleptic Gregorian), for the offset between
// two broken-down times of one moment.
std::int64_t daysSinceEpoch(const std::tm& time) {
  const std::int64_t year = time.tm_year + 1900 - (time.tm_mon < 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t month = time.tm_mon + 1;
  const std::int64_t dayOfYear =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + time.tm_mday - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t secondsOf(const std::tm& time) {
  return daysSinceEpoch(time) * 86400 + time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec;
}

}  // namespace

// The offset is the local time less UTC at the same moment, worked out from the two
// broken-down times: strftime's %z is not an offset on every C library the program is built
// with (Microsoft's names the zone).
std::string SystemClock::timeStamp() const {
  const std::time_t now = std::time(nullptr);
  const std::tm* found = std::localtime(&now);
  const std::tm local = found != nullptr ? *found : std::tm{};
  found = std::gmtime(&now);
  const std::tm universal = found != nullptr ? *found : local;
  const std::int64_t offset = (secondsOf(local) - secondsOf(universal)) / 60;
  const std::int64_t minutes = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                (local.tm_year + 1900) % 10000, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                static_cast<int>(minutes / 60 % 100), static_cast<int>(minutes % 60));
  return text;
}

}  // namespace talmor
