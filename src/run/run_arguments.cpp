#include "run/run_arguments.h"

#include "base/texts.h"

namespace talmor {

namespace {
constexpr std::size_t shortestValidTail = 10;
}

std::string normaliseCommandTail(std::string_view tail) {
  const auto first = tail.find_first_not_of(' ');
  tail.remove_prefix(first == std::string_view::npos ? tail.size() : first);
  const auto end = tail.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) tail = tail.substr(0, end);
  return upperCase(tail);
}

std::optional<RunArguments> parseRunArguments(const std::string& tail) {
  if (tail.size() < shortestValidTail) return std::nullopt;
  const auto blank = tail.find(' ');
  if (blank == std::string::npos || blank == 0) return std::nullopt;
  return RunArguments{tail.substr(0, blank), tail.substr(blank + 1)};
}

}  // namespace talmor
