#include "host/calls_windows.h"

namespace talmor {

WindowsCalls& windowsCalls() {
  static WindowsCalls calls;
  return calls;
}

}  // namespace talmor
