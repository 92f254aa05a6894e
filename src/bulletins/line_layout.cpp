#include "bulletins/line_layout.h"

#include <algorithm>

#include "base/run_error.h"
#include "base/texts.h"

namespace talmor {

std::int16_t centerIndent(std::int16_t width, CenterRounding rounding) {
  const int spare = lineWidth - width;
  if (spare % 2 == 0) return static_cast<std::int16_t>(spare / 2);
  const int below = (spare - 1) / 2;
  const int above = (spare + 1) / 2;
  if (rounding == CenterRounding::Floor) return static_cast<std::int16_t>(below);
  return static_cast<std::int16_t>(below % 2 == 0 ? below : above);
}

std::string makeBlanks(std::int16_t count) {
  if (count < 0) raiseRunError(failure::IllegalFunctionCall);
  return std::string(static_cast<std::size_t>(count), ' ');
}

std::int16_t textWidth(std::size_t length) {
  return static_cast<std::int16_t>(std::min<std::size_t>(length, maxTextLength));
}

std::string centerLine(std::string_view text, CenterRounding rounding) {
  const auto indent = std::max<std::int16_t>(0, centerIndent(textWidth(text.size()), rounding));
  std::string line = makeBlanks(indent);
  line += text;
  return line;
}

std::string markNameBlanks(std::string_view name) {
  std::string marked(name);
  std::int16_t blanksSeen = 0;
  for (char& c : marked) {
    if (c != ' ') continue;
    if (blanksSeen > 2) {
      c = '.';
    } else {
      ++blanksSeen;
    }
  }
  return marked;
}

std::string markControlBytes(std::string_view text) {
  std::string marked(text);
  for (char& c : marked) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '.';
  }
  return marked;
}

namespace {

// Byte 250 (a middle dot in CP437) begins a Synchronet code only before "[".
constexpr char codeDot = '\xFA';

}  // namespace

bool isBoardCodeCharacter(char c) { return c == '@' || c == '|' || c == '%' || c == '`'; }

std::string markBoardCodes(std::string_view text) {
  std::string marked(text);
  for (std::size_t i = 0; i < marked.size(); ++i) {
    char& c = marked[i];
    const bool dotCode = c == codeDot && i + 1 < marked.size() && marked[i + 1] == '[';
    if (isBoardCodeCharacter(c) || dotCode) c = '.';
  }
  return marked;
}

bool keptOrMarkedCode(char typed, char written) {
  return written == typed ||
         (written == '.' && (isBoardCodeCharacter(typed) || typed == codeDot));
}

}  // namespace talmor
