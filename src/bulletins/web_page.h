// The ANSI bulletin as a web page that is safe to publish: its text in UTF-8, its colours as
// styled spans, and nothing of its bytes that a browser could take for markup or a script;
// written as the bulletin is read, in memory of a fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace talmor {

inline constexpr const char* webPageName = "TALMOR.HTM";

// Reads `count` bytes of the bulletin at `offset` into `buffer`, fewer only where it ends: how
// many, or -1 with errno set.
using BulletinReader =
    std::function<std::int64_t(char* buffer, std::size_t count, std::int64_t offset)>;
// Takes the next piece of the page: 0, or the errno of a failure, which ends the writing.
using PageWriter = std::function<int(std::string_view piece)>;

// The pieces in which the bulletin is read and the page written, each of about this size: the
// memory a page takes, whatever the size of the bulletin.
inline constexpr std::size_t webPagePiece = 64 * 1024;

// Writes the HTML5 page of the ANSI bulletin of `size` bytes (TALMOR.ANS) that `read` reads,
// to `write` as it reads it, in pieces of about `piece` bytes: 0, or the errno of the first
// failure of either. The bulletin is read twice, the second time from its last screen clear.
// The page is UTF-8 with its <meta charset>, styled by a fixed style sheet of its own (no
// script, nothing fetched): the elements html, head, meta, title, style, body, one pre and
// spans, nothing else.
// - Each printable byte is its character in code page 437 (cp437_table.h); "<", ">", "&" and
//   both quotes are written as character references.
// - CR LF and a lone LF end a line; every other byte below 32 is dropped, a lone CR too.
// - The colours of SGR 0, 1, 5, 7, 22, 25, 27, 30-37, 39, 40-47 and 49 become spans (bright
//   foregrounds for 1, a blinking class for 5, which hides the glyph and keeps its
//   background, the colours swapped for 7), light grey on black by default; any other
//   parameter is passed over, and a 38 or 48 ends the sequence.
// - CSI n C is n blanks, unstyled, as far as column 80; CSI 2J drops what came before, as
//   the screen it clears; every other escape or control sequence is dropped whole, so that
//   no ESC reaches the page.
// - The text ends at the first byte 26, and a SAUCE record at the end is left out with it.
// - The lines are one em apart, the height of the block characters, so that rows of blocks,
//   half blocks and box characters touch.
int writeWebPage(std::int64_t size, const BulletinReader& read, const PageWriter& write,
                 std::size_t piece = webPagePiece);

// The whole page of the bulletin `bulletin`, as writeWebPage writes it.
std::string webPageOf(std::string_view bulletin);

}  // namespace talmor
