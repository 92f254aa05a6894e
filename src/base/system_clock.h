// The host's clock: its local calendar date.
#pragma once

#include "base/clock.h"

namespace talmor {

class SystemClock final : public Clock {
 public:
  std::string dateText() const override;
  std::string timeStamp() const override;
};

}  // namespace talmor
