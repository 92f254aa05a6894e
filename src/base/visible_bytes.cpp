#include "base/visible_bytes.h"

namespace talmor {

namespace {

std::string shownBytes(std::string_view bytes, bool doubleBackslash) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' && doubleBackslash) {
      shown += "\\\\";
    } else if (byte >= 32 && byte <= 126) {
      shown += c;
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 0xFu];
    }
  }
  return shown;
}

}  // namespace

std::string visibleBytes(std::string_view bytes) { return shownBytes(bytes, true); }

std::string visibleLine(std::string_view line) { return shownBytes(line, false); }

}  // namespace talmor
