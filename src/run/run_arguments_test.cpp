#include "run/run_arguments.h"

#include <gtest/gtest.h>

#include "run/game_table.h"

namespace talmor {
namespace {

// What a command tail selects: the game's code and the configuration path, or nothing when
// the command line is invalid.
struct TailCase {
  std::string tail;
  bool valid;
  std::string gameCode;
  std::string configPath;
};

TEST(CommandTail, SelectsAGameOrIsInvalid) {
  const TailCase cases[] = {
      {"marplex door.cfg", true, "MARPLEX", "DOOR.CFG"},
      {"  ZENDAL ZENDAL.CFG", true, "ZENDAL", "ZENDAL.CFG"},
      {"ZENDAL X", false, "", ""},
      {"ZENDAL    ", true, "ZENDAL", "   "},
      {"ZENDAL  Z.CFG", true, "ZENDAL", " Z.CFG"},
      {"ZENDAL\tZENDAL.CFG", false, "", ""},
      {"MARPLEX2 DOOR.CFG", false, "", ""},
      {"", false, "", ""},
      {"          ", false, "", ""},
      {"MarPlex c:\\doors\\door.cfg ", true, "MARPLEX", "C:\\DOORS\\DOOR.CFG "},
      {"MARPLEX DOOR.CFG\r trailing", true, "MARPLEX", "DOOR.CFG"},
      {std::string("MARPLEX DOOR.CFG\0X", 18), true, "MARPLEX", "DOOR.CFG"},
      {"MARPLEX A\rB", false, "", ""},        // ends at the CR: 9 characters
      {"\tMARPLEX DOOR.CFG", false, "", ""},  // a tab is no blank and stays in front
      {"UNKNOWN DOOR.CFG", false, "", ""},
      {"MARPLEX", false, "", ""},
      {"MARPLEXXXXXXX", false, "", ""},
      {"marplex \xe9t\xe9.cfg", true, "MARPLEX", "\xe9T\xe9.CFG"},
  };
  const GameTable games = makeGameTable();
  for (const auto& c : cases) {
    SCOPED_TRACE("tail [" + c.tail + "]");
    const auto arguments = parseRunArguments(normaliseCommandTail(c.tail));
    const auto game = arguments ? findGame(games, arguments->gameCode) : std::nullopt;
    ASSERT_EQ(game.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(arguments->gameCode, c.gameCode);
    EXPECT_EQ(arguments->configPath, c.configPath);
    EXPECT_EQ(game->code, c.gameCode);
  }
}

TEST(CommandTail, TheLengthRuleCountsTrailingBlanksAndNotTheGame) {
  EXPECT_FALSE(parseRunArguments("ABCDEFGH "));
  const auto ten = parseRunArguments("ABCDEFGH X");
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->gameCode, "ABCDEFGH");
  EXPECT_EQ(ten->configPath, "X");
  EXPECT_FALSE(parseRunArguments("ABCDEFGHIJ"));  // no blank
}

TEST(GameTable, GamesCarryTheirTitlesAndTheEmptySlotsNeverMatch) {
  const GameTable games = makeGameTable();
  EXPECT_EQ(findGame(games, "MARPLEX")->title, "Marplex Quiz");
  EXPECT_EQ(findGame(games, "ZENDAL")->title, "Zendal Quiz");
  EXPECT_FALSE(findGame(games, "ZENDA"));
  EXPECT_FALSE(findGame(games, "marplex"));
}

}  // namespace
}  // namespace talmor
