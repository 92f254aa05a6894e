// The web page of the ANSI bulletin, byte for byte, and the characters of code page 437.
#include "bulletins/web_page.h"

#include <gtest/gtest.h>

#include <set>

#include "base/visible_bytes.h"
#include "bulletins/cp437_table.h"
#include "support/sauce_bytes.h"
#include "support/web_page_door.h"

namespace talmor {
namespace {

using testing::pageHead;
using testing::pageTail;

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// The page as writeWebPage writes it, reading `piece` bytes of the bulletin at a time; empty
// when it fails, or when a piece handed to the writer is larger than one piece, the page's
// head and the markup of one character.
std::string pageInPieces(const std::string& bulletin, std::size_t piece) {
  std::string page;
  // Stays true once one part is too large. The bound has room for the head because the page's text
  // starts with it and is first handed on after something follows it; the 64 bytes are for what a
  // single step adds past `piece`, such as a closing span, an opening one and a character
  // reference.
  bool overlong = false;
  const int error = writeWebPage(
      static_cast<std::int64_t>(bulletin.size()),
      [&](char* buffer, std::size_t count, std::int64_t offset) {
        // An offset equal to the size gives an empty part, as the empty bulletin needs; one beyond
        // it would make substr throw.
        const std::string part = bulletin.substr(static_cast<std::size_t>(offset), count);
        std::copy(part.begin(), part.end(), buffer);
        return static_cast<std::int64_t>(part.size());
      },
      [&](std::string_view part) {
        overlong = overlong || part.size() > piece + pageHead.size() + 64;
        page += part;
        return 0;
      },
      piece);
  // A real page always has its head and tail, so the empty string cannot match one, and a failed
  // run shows up in the comparison of the caller.
  return error != 0 || overlong ? std::string() : page;
}

TEST(WebPage, ABulletinAsTheProgramWritesItIsItsColouredLines) {
  const std::string bulletin =
      "\x1b[2J\r\n\x1b[1;34m" + blanks(4) + "Harbour Light BBS\r\n\x1b[1;31m" + blanks(2) +
      "Marplex Quiz  Hall of Fame\r\n \r\n" + blanks(3) +
      "\x1b[1;33m03/93  \x1b[1;36mANNA MARIA DE LA.CRUZ  \x1b[1;37m875\r\n";
  // The clear leaves nothing before it, so the CR LF behind it is the page's empty first line.
  // Bold adds 8 to the colour: 1;34 gives 4 + 8, class f12, and 1;33 gives f11. A line end closes
  // the span but not the look, so the lone blank of the third line opens f9 again; blanks that are
  // bytes of the bulletin are styled like letters.
  EXPECT_EQ(webPageOf(bulletin),
            pageHead + "\n<span class=\"f12\">    Harbour Light BBS</span>\n" +
                "<span class=\"f9\">  Marplex Quiz  Hall of Fame</span>\n" +
                "<span class=\"f9\"> </span>\n" + "<span class=\"f9\">   </span>" +
                "<span class=\"f11\">03/93  </span><span class=\"f14\">ANNA MARIA DE LA.CRUZ  "
                "</span><span class=\"f15\">875</span>\n" +
                pageTail);
}

// Some expectations worked out: in 1;7;32;45 the colours swap first and bold is added to the new
// foreground, so 5 + 8 gives f13 on b2. After "ABC" a cursor move of 99 gives 80 - 3 = 77 blanks,
// and past column 80 it gives none. In 1;;33 the empty parameter resets the bold set just before,
// leaving f3. Literals are split where a hex escape would swallow the next letter, and the one
// holding a zero byte is given its length of 15.
TEST(WebPage, EachCaseGivesItsTextAndSpans) {
  const std::string record = testing::sauceRecord(6);
  const struct {
    const char* what;
    std::string bulletin;
    std::string pre;  // what the page holds between "<pre>\n" and "</pre>"
  } cases[] = {
      {"nothing", "", ""},
      {"markup and quotes in a name, box drawing and accented letters",
       "\x1b[1;36mA<B>&\"C\"'D' \xc9\xcd\xbb \x82\x84\x94\x81\xa4 \xb0\xdb\r\n",
       "<span class=\"f14\">A&lt;B&gt;&amp;&quot;C&quot;&#39;D&#39; ╔═╗ éäöüñ ░█</span>\n"},
      {"a script in a name stays text", "<IMG SRC=X ONERROR=alert(1)>",
       "&lt;IMG SRC=X ONERROR=alert(1)&gt;"},
      {"every SGR code the page knows",
       "\x1b[0;31mR\x1b[1mB\x1b[22mN\x1b[5mK\x1b[25m\x1b[7mV\x1b[27m\x1b[44mX\x1b[49m\x1b[39mD"
       "\x1b[1;7;32;45mW\x1b[0mE",
       "<span class=\"f1\">R</span><span class=\"f9\">B</span><span class=\"f1\">N</span>"
       "<span class=\"f1 k\">K</span><span class=\"f0 b1\">V</span><span class=\"f1 b4\">X</span>"
       "D<span class=\"f13 b2\">W</span>E"},
      {"an empty SGR and an empty parameter reset", "\x1b[1;31mA\x1b[mB\x1b[1;;33mC",
       "<span class=\"f9\">A</span>B<span class=\"f3\">C</span>"},
      {"other parameters are passed over, 38 and 48 end the sequence",
       "\x1b[4;32;38;5;1mG\x1b[48;2;1;2;3;41mH\x1b[3;9mI", "<span class=\"f2\">GHI</span>"},
      {"cursor forward is blanks without colour", "\x1b[31mA\x1b[3CB\x1b[CC\x1b[0CD",
       "<span class=\"f1\">A</span>   <span class=\"f1\">B</span> <span class=\"f1\">C</span> "
       "<span class=\"f1\">D</span>"},
      {"cursor forward stops at column 80", "ABC\x1b[99C|\x1b[5C|\r\n\x1b[99999999999CX",
       "ABC" + blanks(77) + "||\n" + blanks(80) + "X"},
      {"a screen clear drops what came before, and keeps the colours",
       "OLD\r\n\x1b[31mRED\x1b[2JNEW\x1b[1J\x1b[J\x1b[2;1J", "<span class=\"f1\">NEW</span>"},
      {"other sequences are dropped whole",
       "\x1b[1A\x1b[H\x1b[10;20H\x1b[2K\x1b[?25lX\x1b[s\x1b[uY\x1b"
       "7Z\x1b(BW\x1b[1;2 q.\x1b[=1m!",
       "XYZW.!"},
      {"control bytes are dropped, a lone CR too, DEL is a house",
       std::string("\x07\x08"
                   "A\tB\0C\rD\x0c"
                   "E\nF\x7f\x9b",
                   15),
       "ABCDE\nF⌂¢"},
      {"a sequence broken off is dropped, and what broke it counts",
       "\x1b[31\r\nX\x1b\x1b[32mG\x1b", "\nX<span class=\"f2\">G</span>"},
      {"a line end closes the span", "\x1b[31mA\r\nB\nC",
       "<span class=\"f1\">A</span>\n<span class=\"f1\">B</span>\n<span class=\"f1\">C</span>"},
      {"the text ends at the first byte 26",
       "A\r\n\x1a"
       "B\x1b[31mC",
       "A\n"},
      {"a SAUCE record without a byte 26 in front", "TEXT\r\n" + record, "TEXT\n"},
      {"a SAUCE record behind a byte 26 and comments",
       "TEXT\r\n\x1a" + testing::sauceComments({"<b>"}) + testing::sauceRecord(6, 1), "TEXT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This pins the page itself, read in one large piece as each case is short; the two checks
    // below then need only compare with it.
    EXPECT_EQ(webPageOf(c.bulletin), pageHead + c.pre + pageTail) << visibleBytes(c.bulletin);
    // With one byte to a piece, every escape sequence, parameter and CR LF is cut by a read, so
    // the reader has to refill in the middle of each without losing its place.
    EXPECT_EQ(pageInPieces(c.bulletin, 1), webPageOf(c.bulletin));
    // Five bytes put the cuts inside some sequences and between others, with several bytes left in
    // the buffer after a peek.
    EXPECT_EQ(pageInPieces(c.bulletin, 5), webPageOf(c.bulletin));
  }
}

// The table is asked directly because the page cannot show all of it: bytes below 32 have
// characters here, such as the arrow of 0x1A, but are dropped or end the text there.
TEST(Cp437Table, EachByteIsItsCharacterOnADosScreen) {
  const struct {
    unsigned char byte;
    char16_t character;
  } cases[] = {
      {0x00, u' '},      {0x01, u'\u263A'}, {0x1A, u'\u2192'}, {0x1B, u'\u2190'}, {0x20, u' '},
      {0x41, u'A'},      {0x7E, u'~'},      {0x7F, u'\u2302'}, {0x80, u'\u00C7'}, {0x82, u'\u00E9'},
      {0x9B, u'\u00A2'}, {0xA4, u'\u00F1'}, {0xB0, u'\u2591'}, {0xB3, u'\u2502'}, {0xC9, u'\u2554'},
      {0xCD, u'\u2550'}, {0xDB, u'\u2588'}, {0xE1, u'\u00DF'}, {0xE6, u'\u00B5'}, {0xFE, u'\u25A0'},
      {0xFF, u'\u00A0'},
  };
  for (const auto& c : cases) {
    // As an int the byte is printed as a number in a failure, not as a raw character.
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(cp437CodePoint(c.byte), c.character);
  }
  // A character entered twice by mistake would make the set smaller. 0xFF does not collide with
  // the blanks, being U+00A0 and not U+0020.
  std::set<char16_t> characters;
  // An int, as an unsigned char would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    characters.insert(cp437CodePoint(static_cast<unsigned char>(byte)));
  }
  EXPECT_EQ(characters.size(), 255u);  // bytes 0 and 32 are both a blank
  // One, two and three byte forms of UTF-8 in one string: "A" stays one byte, U+00E9 and U+00A0
  // take two, U+2554 takes three.
  EXPECT_EQ(cp437ToUtf8("A\x82\xc9\xff"), "A\xc3\xa9\xe2\x95\x94\xc2\xa0");
}

}  // namespace
}  // namespace talmor
