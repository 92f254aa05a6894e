// Byte texts: upper-casing as the whole program uses it.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

// Changes only a to z into A to Z; every other byte, those above 127 included, stays.
inline char upperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

inline std::string upperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCase(c);
  return result;
}

}  // namespace talmor
