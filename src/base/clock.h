// The host's calendar and clock, as the run reads them.
#pragma once

#include <string>

namespace talmor {

class Clock {
 public:
  virtual ~Clock() = default;
  // The host's current local date as "MM-DD-YYYY".
  virtual std::string dateText() const = 0;
  // The host's current local time in ISO 8601, to the second, with its offset from UTC:
  // "2026-12-01T06:00:00+01:00" ("+00:00" for UTC itself).
  virtual std::string timeStamp() const = 0;
};

}  // namespace talmor
