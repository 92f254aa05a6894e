// The host's calendar, as the run reads it.
#pragma once

#include <string>

namespace talmor {

// The host's current local date as "MM-DD-YYYY".
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string dateText() const = 0;
};

}  // namespace talmor
