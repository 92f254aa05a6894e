#include "bulletins/line_layout.h"

#include <gtest/gtest.h>

#include "base/run_error.h"

namespace talmor {
namespace {

TEST(CenterIndent, SettlesTheHalfColumnByItsRounding) {
  const struct {
    std::int16_t width;
    std::int16_t halfToEven;
    std::int16_t floor;
  } cases[] = {
      {0, 40, 40},
      {1, 40, 39},
      {2, 39, 39},
      {3, 38, 38},
      {17, 32, 31},
      {26, 27, 27},
      {25, 28, 27},
      {31, 24, 24},
      {33, 24, 23},
      {41, 20, 19},
      {78, 1, 1},
      {79, 0, 0},
      {80, 0, 0},
      {81, 0, -1},
      {82, -1, -1},
      {83, -2, -2},
      {32767, -16344, -16344},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(centerIndent(c.width, CenterRounding::HalfToEven), c.halfToEven);
    EXPECT_EQ(centerIndent(c.width, CenterRounding::Floor), c.floor);
  }
}

TEST(CenterIndent, RoundingsDifferOnlyForWidthsOneAboveAMultipleOfFour) {
  for (std::int16_t width = 0; width <= 83; ++width) {
    SCOPED_TRACE(width);
    const int difference = centerIndent(width, CenterRounding::HalfToEven) -
                           centerIndent(width, CenterRounding::Floor);
    EXPECT_EQ(difference, width % 4 == 1 ? 1 : 0);
  }
}

TEST(CenterLine, PutsTheBlanksInFrontAndKeepsTheText) {
  const struct {
    std::string text;
    CenterRounding rounding;
    std::string line;
  } cases[] = {
      {"", CenterRounding::HalfToEven, std::string(40, ' ')},
      {"", CenterRounding::Floor, std::string(40, ' ')},
      {"Harbour Light BBS", CenterRounding::HalfToEven, std::string(32, ' ') + "Harbour Light BBS"},
      {"Harbour Light BBS", CenterRounding::Floor, std::string(31, ' ') + "Harbour Light BBS"},
      {" x ", CenterRounding::Floor, std::string(38, ' ') + " x "},
      {std::string(79, 'a'), CenterRounding::HalfToEven, std::string(79, 'a')},
      {std::string(80, 'a'), CenterRounding::Floor, std::string(80, 'a')},
      {std::string(81, 'a'), CenterRounding::HalfToEven, std::string(81, 'a')},
      // Wider than the screen: no blanks, whatever the rounding, and nothing cut.
      {std::string(81, 'a'), CenterRounding::Floor, std::string(81, 'a')},
      {std::string(82, 'a'), CenterRounding::HalfToEven, std::string(82, 'a')},
      {std::string(500, 'a'), CenterRounding::Floor, std::string(500, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(centerLine(c.text, c.rounding), c.line);
  }
}

TEST(MakeBlanks, GivesBlanksAndFailsOnANegativeCount) {
  EXPECT_EQ(makeBlanks(0), "");
  EXPECT_EQ(makeBlanks(3), "   ");
  try {
    makeBlanks(-1);
    FAIL() << "no failure";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, failure::IllegalFunctionCall);
    EXPECT_EQ(error.message, "Illegal function call");
  }
}

TEST(MarkNameBlanks, TurnsEveryBlankAfterTheThirdIntoAFullStop) {
  const struct {
    const char* name;
    const char* marked;
  } cases[] = {
      {"JOHN SMITH", "JOHN SMITH"},
      {"MARY ANN VAN DER BERG", "MARY ANN VAN DER.BERG"},
      {"ANNA MARIA DE LA CRUZ", "ANNA MARIA DE LA.CRUZ"},
      {"JOHN A VAN DER BERG JR", "JOHN A VAN DER.BERG.JR"},
      {"A  B  C", "A  B .C"},
      {"X    ", "X   ."},
      {"", ""},
      {"A\tB\tC\tD\tE", "A\tB\tC\tD\tE"},
      {"    ", "   ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marked = markNameBlanks(c.name);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(markNameBlanks(marked), marked);  // a second pass changes nothing
  }
}

TEST(MarkControlBytes, TurnsEachControlByteAndDelIntoAFullStop) {
  const struct {
    std::string text;
    std::string marked;
  } cases[] = {
      {"A\x1b[2J\x1b]0;PWNED\x07\x01KX", "A.[2J.]0;PWNED..KX"},
      {"TAB\tNAME\x7f", "TAB.NAME."},
      {std::string("\0\x01\x1f \x7e\x7f\x80", 7), "... ~.\x80"},
      {"\x8e\xb0\xdb\xff", "\x8e\xb0\xdb\xff"},
      {"@X1F|04 `~", "@X1F|04 `~"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::string marked = markControlBytes(c.text);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(markControlBytes(marked), marked);  // a second pass changes nothing
  }
}

TEST(MarkBoardCodes, TurnsEachCodeCharacterIntoAFullStop) {
  const struct {
    std::string text;
    std::string marked;
  } cases[] = {
      {"AL@HANGUP@", "AL.HANGUP."},
      {"X@EXEC:/BIN/SH@", "X.EXEC:/BIN/SH."},
      {"MO@X1F|04", "MO.X1F.04"},
      {"W@07@ |UH", "W.07. .UH"},
      {"BOB %UN", "BOB .UN"},
      {"%DFX.ANS%%CL", ".DFX.ANS..CL"},
      {"A.B C\x1b\xff~^$#!*&[", "A.B C\x1b\xff~^$#!*&["},
      {"`[1;31mRED`", ".[1;31mRED."},
      {"\xfa[5m \xfa \xfa\xfa[ [\xfa", ".[5m \xfa \xfa.[ [\xfa"},
      {"\xfa", "\xfa"},
      {std::string("\0@\x80|%", 5), std::string("\0.\x80..", 5)},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::string marked = markBoardCodes(c.text);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(markBoardCodes(marked), marked);  // a second pass changes nothing
  }
}

// An entry line written with the codes kept, made full stops, or some of each (an earlier
// release marked fewer characters) holds the same month; any other byte must be the same.
TEST(KeptOrMarkedCode, AcceptsEachCodeCharacterKeptOrMadeAFullStop) {
  const struct {
    char typed, written;
    bool same;
  } cases[] = {
      {'@', '@', true},  {'@', '.', true},  {'|', '|', true},   {'|', '.', true},
      {'%', '%', true},  {'%', '.', true},  {'.', '.', true},   {'A', 'A', true},
      {'A', '.', false}, {' ', '.', false}, {'\0', '.', false}, {'@', '|', false},
      {'%', '@', false}, {'.', '%', false}, {'`', '.', true},  {'\xfa', '.', true},
      {'[', '.', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string{c.typed, c.written}));
    EXPECT_EQ(keptOrMarkedCode(c.typed, c.written), c.same);
  }
}

}  // namespace
}  // namespace talmor
