// The characters of code page 437, the IBM PC's own, in which the bulletins are written: what
// each of the 256 bytes shows on a DOS screen, as Unicode.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

// The character that `byte` shows, as a Unicode code point: the letters, box drawing and
// symbols of the PC's character set; bytes 1 to 31 and 127 as the glyphs DOS draws for them
// (a smiling face, a house), byte 0 as a blank and byte 255 as a no-break space.
char16_t cp437CodePoint(unsigned char byte);

// Appends the UTF-8 bytes of `byte`'s character (cp437CodePoint) to `text`.
void appendCp437AsUtf8(std::string& text, unsigned char byte);

// Every byte of `bytes` as its character, in UTF-8.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace talmor
