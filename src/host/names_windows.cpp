/*
 * Converts names between UTF-8 and UTF-16 by hand, one code point at a time, and builds paths from
 * checked parts. Decoding refuses malformed input, while encoding accepts any sequence of units,
 * unpaired surrogates included.
 */
#include "host/names_windows.h"

#include <cstdint>

namespace talmor {

namespace {

// Picks the shortest form for the value: 0xEB becomes C3 AB, from 0xC0 | 3 and 0x80 | 0x2B.
// Surrogates are not refused here, and so take three bytes.
void appendUtf8(std::string& text, std::uint32_t value) {
  if (value < 0x80) {
    text += static_cast<char>(value);
  } else if (value < 0x800) {
    text += static_cast<char>(0xC0 | (value >> 6));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    text += static_cast<char>(0xE0 | (value >> 12));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (value >> 18));
    text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  }
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool utf8ToUtf16(std::string_view utf8, std::wstring& wide) {
  std::wstring result;
  result.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length;
    std::uint32_t value;
    std::uint32_t least;
    if (lead < 0x80) {
      length = 1, value = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // Tested before the continuation bytes are read, so a cut-off sequence never indexes past the
    // end.
    if (utf8.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3Fu);
    }
    // `least` is the smallest value that needs this length, which catches overlong forms: C0 AF
    // decodes to 0x2F, below 0x80.
    if (value < least || value > 0x10FFFF) return false;
    if (value >= 0x10000) {
      // U+1F3B2 leaves 0xF3B2: the upper ten bits, 0x3C, give D83C and the lower ten, 0x3B2, give
      // DFB2.
      value -= 0x10000;
      result += static_cast<wchar_t>(0xD800 + (value >> 10));
      result += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
    } else {
      result += static_cast<wchar_t>(value);
    }
    i += length;
  }
  // Assigned only once the whole text is decoded, which keeps `wide` unchanged on a refusal.
  wide = std::move(result);
  return true;
}

std::string utf16ToUtf8(std::wstring_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Narrowing to 16 bits first keeps a signed or wider wchar_t from adding upper bits.
    const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(wide[i]));
    if (isHighSurrogate(unit) && i + 1 < wide.size()) {
      const auto next = static_cast<std::uint32_t>(static_cast<std::uint16_t>(wide[i + 1]));
      if (isLowSurrogate(next)) {
        appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        // Steps over the low surrogate, which is already part of the value written.
        ++i;
        continue;
      }
    }
    appendUtf8(text, unit);
  }
  return text;
}

bool isSingleName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

std::wstring joinName(std::wstring_view directory, std::wstring_view name) {
  std::wstring path(directory);
  // An empty directory also gets the backslash, so the result is then "\" and the name.
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

}  // namespace talmor
