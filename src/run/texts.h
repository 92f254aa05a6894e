// Byte texts: upper-casing and ordering as the whole program uses them.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

// Changes only a to z into A to Z; every other byte, those above 127 included, stays.
inline std::string upperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return result;
}

}  // namespace talmor
