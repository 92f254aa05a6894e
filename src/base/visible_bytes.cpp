#include "base/visible_bytes.h"

namespace talmor {

std::string visibleBytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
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

}  // namespace talmor
