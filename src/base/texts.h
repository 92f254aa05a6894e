// Byte texts: how long they may grow, and upper-casing as the whole program uses it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talmor {

// A text holds at most this many bytes; a longer one fails with "Illegal function call".
inline constexpr std::size_t maxTextLength = 32767;

// The longest line that can be read from a file. A line is refused as soon as it fills a whole
// text, since the reader cannot yet tell whether the line ends there, so it is one byte
// shorter than the longest text.
inline constexpr std::size_t longestLine = maxTextLength - 1;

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
