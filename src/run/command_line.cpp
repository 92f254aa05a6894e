#include "run/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/console.h"
#include "base/system_clock.h"
#include "base/visible_bytes.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

enum class Option { Help, Version, Directory, CatchUp, DryRun, KeepBoardCodes, NoWait, Log, Page };

// Whether an option takes an argument; an optional one is given only as "--name=VALUE".
enum class Argument { None, Required, Optional };

struct LongOption {
  std::string_view name;
  Argument argument;
  Option option;
};

constexpr LongOption longOptions[] = {
    {"help", Argument::None, Option::Help},
    {"version", Argument::None, Option::Version},
    {"directory", Argument::Required, Option::Directory},
    {"catch-up", Argument::None, Option::CatchUp},
    {"dry-run", Argument::None, Option::DryRun},
    {"keep-board-codes", Argument::None, Option::KeepBoardCodes},
    {"no-wait", Argument::None, Option::NoWait},
    {"log", Argument::Required, Option::Log},
    {"html", Argument::Optional, Option::Page},
};

struct ShortOption {
  char letter;
  bool takesArgument;
  Option option;
};

constexpr ShortOption shortOptions[] = {
    {'h', false, Option::Help},
    {'V', false, Option::Version},
    {'C', true, Option::Directory},
    {'n', false, Option::DryRun},
};

// Applies one option; false when it ends the reading (help or version).
bool apply(CommandLine& line, Option option, std::string argument) {
  switch (option) {
    case Option::Help:
      line.action = CommandLine::Action::Help;
      return false;
    case Option::Version:
      line.action = CommandLine::Action::Version;
      return false;
    case Option::Directory:
      line.options.directory = std::move(argument);
      return true;
    case Option::CatchUp:
      line.options.catchUp = true;
      return true;
    case Option::DryRun:
      line.options.dryRun = true;
      return true;
    case Option::KeepBoardCodes:
      line.options.keepBoardCodes = true;
      return true;
    case Option::NoWait:
      line.options.noWait = true;
      return true;
    case Option::Log:
      line.options.log = std::move(argument);
      return true;
    case Option::Page:
      line.options.page = std::move(argument);
      return true;
  }
  return true;
}

CommandLine usageError(std::string what) {
  CommandLine line;
  line.action = CommandLine::Action::UsageError;
  line.usageError = std::move(what);
  return line;
}

// The long option that `name` names: itself, or the only one it is a prefix of. When it is a
// prefix of several, none, and `possibilities` lists them, as getopt_long does.
const LongOption* findLongOption(std::string_view name, std::string& possibilities) {
  possibilities.clear();
  if (name.empty()) return nullptr;
  for (const LongOption& option : longOptions) {
    if (option.name == name) return &option;
  }
  const LongOption* found = nullptr;
  int count = 0;
  for (const LongOption& option : longOptions) {
    if (option.name.substr(0, name.size()) != name) continue;
    possibilities += " '--" + std::string(option.name) + "'";
    found = &option;
    ++count;
  }
  if (count > 1) return nullptr;
  possibilities.clear();
  return found;
}

std::string joined(std::vector<std::string>::const_iterator begin,
                   std::vector<std::string>::const_iterator end) {
  std::string tail;
  for (auto argument = begin; argument != end; ++argument) {
    if (argument != begin) tail += ' ';
    tail += *argument;
  }
  return tail;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  auto next = arguments.begin();
  while (next != arguments.end()) {
    const std::string& argument = *next;
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    if (argument == "--") break;

    if (argument[1] == '-') {
      const std::string_view text = std::string_view(argument).substr(2);
      const auto equals = text.find('=');
      const std::string_view name = text.substr(0, equals);
      std::string possibilities;
      const LongOption* option = findLongOption(name, possibilities);
      // Worded as glibc's getopt_long words them, with the argument's bytes made visible.
      if (!possibilities.empty()) {
        return usageError("option '" + visibleBytes(argument) +
                          "' is ambiguous; possibilities:" + possibilities);
      }
      if (option == nullptr) {
        return usageError("unrecognized option '" + visibleBytes(argument) + "'");
      }
      const std::string fullName = "--" + std::string(option->name);
      std::string value;
      if (equals != std::string_view::npos) {
        if (option->argument == Argument::None) {
          return usageError("option '" + fullName + "' doesn't allow an argument");
        }
        value = std::string(text.substr(equals + 1));
      } else if (option->argument == Argument::Required) {
        if (next == arguments.end()) {
          return usageError("option '" + fullName + "' requires an argument");
        }
        value = *next++;
      }
      if (!apply(line, option->option, std::move(value))) return line;
      continue;
    }

    for (std::size_t at = 1; at < argument.size(); ++at) {
      const char letter = argument[at];
      const auto* option = std::find_if(std::begin(shortOptions), std::end(shortOptions),
                                        [&](const ShortOption& o) { return o.letter == letter; });
      if (option == std::end(shortOptions)) {
        return usageError("invalid option -- '" + visibleBytes(std::string(1, letter)) + "'");
      }
      std::string value;
      if (option->takesArgument) {
        if (at + 1 < argument.size()) {
          value = argument.substr(at + 1);
        } else if (next != arguments.end()) {
          value = *next++;
        } else {
          return usageError("option requires an argument -- '" +
                            visibleBytes(std::string(1, letter)) + "'");
        }
        at = argument.size();
      }
      if (!apply(line, option->option, std::move(value))) return line;
    }
  }
  line.tail = joined(next, arguments.end());
  return line;
}

std::string usageText() {
  return "Usage: talmor [OPTION]... GAME CONFIG\n"
         "Enter last month's champion of a door game in its Hall of Fame bulletins\n"
         "(TALMOR.ASC, TALMOR.ANS) and delete the game's monthly data files (*.USR, *.SCO,\n"
         "*.INX, *.SAV). Runs in the game's directory, on the first of the month.\n"
         "\n"
         "GAME is MARPLEX (Marplex Quiz) or ZENDAL (Zendal Quiz), in any case; CONFIG is\n"
         "the game's configuration file, whose second line is the board's name.\n"
         "\n"
         "  -C, --directory=DIR  run in DIR, the game's directory\n"
         "      --catch-up       on another day, run as on the first when the first was\n"
         "                       missed: the record of the month handled (.GAME.MONTH)\n"
         "                       does not name the month that ended, and the score file\n"
         "                       was created before this month\n"
         "  -n, --dry-run        change nothing; show what a run would append and delete\n"
         "      --keep-board-codes\n"
         "                       write @, |, % and ` in the champion's name and score\n"
         "                       as typed, for a board that does not expand codes\n"
         "                       (default: \".\")\n"
         "      --no-wait        after a failure, end at once: never wait for a key (for a\n"
         "                       board's scheduler that gives the run a terminal)\n"
         "      --log=FILE       append each line the run writes, time-stamped, to FILE\n"
         "      --html[=FILE]    write TALMOR.ANS as a web page, TALMOR.HTM or FILE\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "Options end at the first argument that is not one, or at \"--\"; the rest is the\n"
         "game's command line, read as the DOS program read it.\n"
         "Exit status: 0, or 255 after a reported failure, or 2 for a wrong option.\n"
         "See " +
         std::string(manualReference()) + ".\n";
}

// The version of the package (project() in CMakeLists.txt); the banner keeps the DOS one.
std::string versionText() { return "talmor " TALMOR_VERSION "\n"; }

int runCommandLine(const std::vector<std::string>& arguments, Host& host) {
  const CommandLine line = parseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::Help:
      writeTextLines(host.console, usageText());
      return 0;
    case CommandLine::Action::Version:
      writeTextLines(host.console, versionText());
      return 0;
    case CommandLine::Action::UsageError:
      host.console.writeReason(line.usageError + "; see 'talmor --help'");
      return usageErrorStatus;
    case CommandLine::Action::Run:
      break;
  }
  return generatorRun(line.tail, host, line.options);
}

int runOnThisMachine(const std::vector<std::string>& arguments, Console& console) {
  const SystemClock clock;
  Host host{console, clock, realSystemCalls(), currentWorkingDirectory()};
  // A shell names the directory it changed into, links and all, in PWD.
  if (const char* shell = std::getenv("PWD"); shell != nullptr) host.shellDirectory = shell;
  return runCommandLine(arguments, host);
}

}  // namespace talmor
