#include "support/record_token.h"

#include <regex>

#include "support/temp_directory.h"

namespace talmor::testing {

std::string maskedRecordToken(const std::string& bytes) {
  static const std::regex token("^(.* (handled|pending) )[0-9a-f]{16}(\r?\n)$");
  return std::regex_replace(bytes, token, "$1TOKEN$3");
}

bool isMonthRecordName(const std::string& name) {
  return name.size() > 6 && name.front() == '.' && name.ends_with(".MONTH");
}

std::string readRecord(const std::string& path) { return maskedRecordToken(readFile(path)); }

}  // namespace talmor::testing
