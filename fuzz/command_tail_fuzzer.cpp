// Arbitrary command tails and file names: parsing and path completion never crash, and what
// they give obeys their rules.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/run_error.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "fuzz/fuzz_support.h"
#include "host/system_calls.h"
#include "run/game_table.h"
#include "run/run_arguments.h"

namespace {

bool hasSmallLetter(const std::string& text) {
  return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talmor;
  using fuzzing::check;
  const std::string tail(reinterpret_cast<const char*>(data), size);
  const std::string normalised = normaliseCommandTail(tail);
  check(!hasSmallLetter(normalised));
  check(normalised.find_first_of(std::string("\r\0", 2)) == std::string::npos);
  if (const auto arguments = parseRunArguments(normalised)) {
    check(!arguments->gameCode.empty());
    check(arguments->gameCode.find(' ') == std::string::npos);
    check(arguments->gameCode.size() + 1 + arguments->configPath.size() == normalised.size());
    if (const auto game = findGame(makeGameTable(), arguments->gameCode)) {
      check(game->code == arguments->gameCode);
    }
  }
  for (const bool wildcards : {false, true}) {
    try {
      DirectoryNames names(realSystemCalls());
      const std::string path = completePath(names, fuzzing::scratch(), tail, wildcards);
      check(!path.empty() && path.front() == '/');
      for (const char c : path) check(static_cast<unsigned char>(c) >= 32);
    } catch (const RunError& error) {
      check(error.number == failure::BadFileNameOrNumber || error.number == failure::BadFileName ||
            error.number == failure::DeviceUnavailable);
    }
  }
  return 0;
}
