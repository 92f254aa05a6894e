// The command tail and what it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmor {

struct RunArguments {
  std::string gameCode;    // one character or more, no blank
  std::string configPath;  // everything after the first blank, unchanged; may be empty
};

// Drops leading blanks (byte 32 only), ends the tail at its first CR or NUL and upper-cases
// the letters a to z.
std::string normaliseCommandTail(std::string_view tail);

// Splits a normalised tail at its first blank; none when the command line is invalid (fewer
// than 10 characters, no blank, or nothing in front of the blank).
std::optional<RunArguments> parseRunArguments(const std::string& tail);

}  // namespace talmor
