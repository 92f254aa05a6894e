#include "base/system_clock.h"

#include <cstdio>
#include <ctime>

namespace talmor {

std::string SystemClock::dateText() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                (local.tm_year + 1900) % 10000);
  return text;
}

}  // namespace talmor
