// Reading plain text, such as the system's tables (/proc/locks, mountinfo) and
// /etc/login.defs: its lines, the words of a line and the numbers among them.
#pragma once

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

namespace talmor {

// Whether linesOf leaves each line's line feed on it.
enum class LineFeed { Dropped, Kept };

// The lines of `text`, each ended by a line feed (dropped, unless `feed` keeps it) or by the
// end of the text: "a\n\nb" is "a", "" and "b"; a text that ends with a line feed has no empty
// line after it, and an empty text has none.
inline std::vector<std::string_view> linesOf(std::string_view text,
                                             LineFeed feed = LineFeed::Dropped) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    const bool dropped = feed == LineFeed::Dropped && end != std::string_view::npos;
    lines.push_back(text.substr(0, dropped ? end : length));
    text.remove_prefix(length);
  }
  return lines;
}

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
