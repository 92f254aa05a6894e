// Layout rules shared by the banner and both bulletins: centring in 80 columns and the marking
// of surplus blanks in a player's name. Every byte counts as one column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talmor {

inline constexpr std::int16_t lineWidth = 80;

enum class CenterRounding { HalfToEven, Floor };

// (80 - width) / 2 with the half column settled by `rounding`. Negative for wide texts.
std::int16_t centerIndent(std::int16_t width, CenterRounding rounding);

// `count` blanks. A negative count fails with "Illegal function call".
std::string makeBlanks(std::int16_t count);

// The text behind the blanks that centre it. A text wider than the screen gets no blanks
// (a negative indent counts as none), so a long board name or champion never fails the run.
std::string centerLine(std::string_view text, CenterRounding rounding);

// The width of a text as the layout counts it: its length, capped at the longest text.
std::int16_t textWidth(std::size_t length);

// The name with every blank after its third turned into a full stop; same length.
std::string markNameBlanks(std::string_view name);

// The text with every control byte (0 to 31) and DEL (127) turned into a full stop; same
// length. Every other byte, those above 127 included, stays as it is.
std::string markControlBytes(std::string_view text);

// What becomes of the codes that board packages expand in the display files they show:
// Synchronet's @-codes (@HANGUP@, @EXEC:...@), PCBoard's and Wildcat's @X## and @##@ colours,
// the pipe codes of Renegade, Mystic, ENiGMA, WWIV and ViSiON/3 (|04, |UH), the %-codes
// of ENiGMA and Renegade (%UN, %CL), which ENiGMA expands in any art file it shows, and the
// "`[" and byte 250 "[" that Synchronet releases up to 3.18b turn into ESC [.
enum class BoardCodes {
  MadeHarmless,  // each "@", "|", "%", "`", and a byte 250 before "[", is printed as a full stop
  KeptAsTyped,   // for a board that shows its bulletins without expanding codes
};

// Whether `c` starts a board's code wherever it stands: "@", "|", "%" or "`". Byte 250 starts
// one only before "["; every other code a board acts on starts with one of these or with a
// control byte.
bool isBoardCodeCharacter(char c);

// The text with every "@", "|", "%" and "`", and every byte 250 followed by "[", turned into a
// full stop; same length. A code cannot act without them.
std::string markBoardCodes(std::string_view text);

// Whether `written` stands where an entry line with the champion's codes kept as typed has
// `typed`: the same byte, or a full stop for a code character (byte 250 included). So an entry
// written with the option either way, or by a release that marked fewer characters, still
// holds its month.
bool keptOrMarkedCode(char typed, char written);

}  // namespace talmor
