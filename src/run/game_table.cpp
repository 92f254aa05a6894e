/*
 * Builds the fixed table of games and finds the entry for a game code by linear search.
 */
#include "run/game_table.h"

namespace talmor {

GameTable makeGameTable() {
  return GameTable{{
      {"", ""},
      {"MARPLEX", "Marplex Quiz"},
      {"ZENDAL", "Zendal Quiz"},
      {"", ""},
  }};
}

std::optional<GameEntry> findGame(const GameTable& table, const std::string& gameCode) {
  for (std::size_t slot = 1; slot < table.size(); ++slot) {
    // Copies the entry, so the result outlives the table.
    if (table[slot].code == gameCode) return table[slot];
  }
  return std::nullopt;
}

}  // namespace talmor
