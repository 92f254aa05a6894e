// The games the generator knows.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace talmor {

struct GameEntry {
  std::string code;   // the command line's keyword and the score file's base name
  std::string title;  // heads both bulletins
};

// Slots 0 to 3; slot 0 is never searched and slot 3 never matches, being empty.
using GameTable = std::array<GameEntry, 4>;

GameTable makeGameTable();

// The entry of the first of slots 1 to 3 whose code equals `gameCode` byte for byte.
std::optional<GameEntry> findGame(const GameTable& table, const std::string& gameCode);

}  // namespace talmor
