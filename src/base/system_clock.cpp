#include "base/system_clock.h"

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

}  // namespace talmor
