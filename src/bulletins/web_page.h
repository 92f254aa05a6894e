// The ANSI bulletin as a web page that is safe to publish: its text in UTF-8, its colours as
// styled spans, and nothing of its bytes that a browser could take for markup or a script.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

inline constexpr const char* webPageName = "TALMOR.HTM";

// The HTML5 page of the ANSI bulletin `bulletin` (the bytes of TALMOR.ANS), UTF-8 with its
// <meta charset>, styled by a fixed style sheet of its own (no script, nothing fetched): the
// elements html, head, meta, title, style, body, one pre and spans, nothing else.
// - Each printable byte is its character in code page 437 (cp437_table.h); "<", ">", "&" and
//   both quotes are written as character references.
// - CR LF and a lone LF end a line; every other byte below 32 is dropped, a lone CR too.
// - The colours of SGR 0, 1, 5, 7, 22, 25, 27, 30-37, 39, 40-47 and 49 become spans (bright
//   foregrounds for 1, a blinking class for 5, the colours swapped for 7), light grey on
//   black by default; any other parameter is passed over, and a 38 or 48 ends the sequence.
// - CSI n C is n blanks, unstyled, as far as column 80; CSI 2J drops what came before, as
//   the screen it clears; every other escape or control sequence is dropped whole, so that
//   no ESC reaches the page.
// - The text ends at the first byte 26, and a SAUCE record at the end is left out with it.
std::string webPageOf(std::string_view bulletin);

}  // namespace talmor
