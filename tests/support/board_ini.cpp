#include "support/board_ini.h"

#include <algorithm>
#include <sstream>

namespace talmor::testing {
namespace {

constexpr const char* blanks = " \t\r\n";

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string withoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

std::vector<IniSection> readBoardIni(const std::string& text, IniDialect dialect) {
  std::vector<IniSection> sections(1);
  std::istringstream lines(text);
  for (std::string raw; std::getline(lines, raw);) {
    std::string line = trimmed(raw);
    if (line.empty()) continue;
    if (dialect == IniDialect::Synchronet) {
      if (line.front() == ';') continue;
      if (line == "!eof") break;
      if (line.front() == '[') {
        const auto close = line.rfind(']');
        if (close == std::string::npos) continue;
        sections.push_back({trimmed(line.substr(1, close - 1)), {}});
        continue;
      }
      const auto equal = line.find('=');
      const auto colon = line.find(':');
      if (equal == std::string::npos && colon == std::string::npos) continue;
      const bool byColon = equal == std::string::npos || colon < equal;
      const auto at = byColon ? colon : equal;
      // The value from the raw line: a ":" value keeps its trailing blanks.
      const std::string rest = raw.substr(raw.find_first_not_of(blanks) + at + 1);
      const std::string afterBlanks =
          rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
      sections.back().entries.push_back(
          {trimmed(line.substr(0, at)), byColon ? withoutLineEnd(afterBlanks) : trimmed(rest)});
    } else {
      if (line.front() == '[' && line.back() == ']') {
        sections.push_back({line.substr(1, line.size() - 2), {}});
        continue;
      }
      if (const auto comment = line.find(';'); comment != std::string::npos) line.erase(comment);
      const auto equal = line.find('=');
      if (equal == std::string::npos) continue;
      std::string value = trimmed(line.substr(equal + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      sections.back().entries.push_back({trimmed(line.substr(0, equal)), value});
    }
  }
  if (sections.front().entries.empty()) sections.erase(sections.begin());
  return sections;
}

}  // namespace talmor::testing
