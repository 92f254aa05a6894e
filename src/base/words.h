// Reading the plain text lines of the system's tables (/proc/locks, fdinfo, mountinfo): the
// words of a line and the numbers among them.
#pragma once

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace talmor {

// The words of `line`, split at blanks and tabs; none for a blank line.
inline std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Whether the whole of `text` is a number in `base`, set into `value`; false for an empty text,
// a sign where `Number` has none, a stray character or a number too large for `Number`.
template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace talmor
