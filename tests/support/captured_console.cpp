#include "support/captured_console.h"

namespace talmor::testing {

std::string bannerBytes() {
  return std::string(19, ' ') + "B r e v a n e   D o o r   S o f t w a r e\r\n" +
         std::string(24, ' ') + "HALL of FAME Bulletin Generator\r\n" + std::string(31, ' ') +
         "v1.6     09/02/93\r\n" + "\r\n";
}

}  // namespace talmor::testing
