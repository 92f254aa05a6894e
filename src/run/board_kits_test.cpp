// The board kits in examples/boards work as shipped: each file a board reads is read as that
// board reads it, holds only the keys the board documents, and every command line in a kit
// (the kit files' and those its README prints) is one this program runs as a scheduled daily
// run: no key wait, catch-up, the door's directory, a game of the table and its configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/game_table.h"
#include "run/run_arguments.h"
#include "support/board_ini.h"
#include "support/json_value.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::IniDialect;
using testing::JsonValue;
using testing::readFile;

const std::string kits = std::string(TALMOR_SOURCE_DIR) + "/examples/boards/";
// The program as the Debian package installs it; an install elsewhere writes its own path.
const std::string program = "/usr/bin/talmor";

// What each board reads, as its own sources and documentation give it.
struct DocumentedSet {
  const char* what;
  std::set<std::string> names;
  const char* source;
};

// Synchronet's install-xtrn.js, whose keys Synchronet reads without regard to case.
const DocumentedSet synchronetRootKeys{
    "install-xtrn.ini root keys",
    {"name", "desc", "by", "cats", "subs", "inst"},
    "SynchronetBBS/sbbs exec/install-xtrn.js, its header comment"};
const DocumentedSet synchronetEventKeys{
    "install-xtrn.ini [event:CODE] keys",
    {"cmd", "days", "time", "node_num", "settings", "startup_dir", "freq", "mdays", "months",
     "xtrn",
     // the installer's own keys, written to no configuration file
     "note", "fail", "prompt", "required", "last", "done",
     // set by the installer (install_xtrn_item) and read from ctrl/xtrn.ini
     "name", "errlevel"},
    "SynchronetBBS/sbbs exec/install-xtrn.js (header comment and install_xtrn_item); "
    "src/sbbs3/scfglib2.c (the [event:] section of ctrl/xtrn.ini)"};
// The flags a timed event acts on; install-xtrn.js evaluates "settings" with these names.
const DocumentedSet synchronetEventFlags{
    "timed event settings flags",
    {"XTRN_NATIVE", "XTRN_SH", "EX_BG", "EVENT_EXCL", "EVENT_FORCE", "EVENT_INIT",
     "EVENT_DISABLED"},
    "SynchronetBBS/sbbs exec/load/sbbsdefs.js; src/sbbs3/main.cpp (event_thread)"};

const DocumentedSet enigmaRootKeys{
    "config.hjson key of the event scheduler",
    {"eventScheduler"},
    "NuSkooler/enigma-bbs docs/_docs/configuration/event-scheduler.md"};
const DocumentedSet enigmaSchedulerKeys{
    "eventScheduler keys",
    {"events"},
    "NuSkooler/enigma-bbs docs/_docs/configuration/event-scheduler.md; core/event_scheduler.js"};
const DocumentedSet enigmaEventKeys{
    "eventScheduler.events entry keys",
    {"schedule", "action", "args"},
    "NuSkooler/enigma-bbs docs/_docs/configuration/event-scheduler.md (the members table); "
    "core/event_scheduler.js (ScheduledEvent)"};

// encoding/json, which also matches a key in another case: the kit spells them as the tags do.
const DocumentedSet vision3RootKeys{"events.json root keys",
                                    {"enabled", "max_concurrent_events", "events"},
                                    "stlalpha/vision3 internal/config/config.go (EventsConfig)"};
const DocumentedSet vision3EventKeys{
    "events.json event keys",
    {"id", "name", "schedule", "command", "args", "working_directory", "timeout_seconds", "enabled",
     "run_at_startup", "environment_vars", "run_after", "delay_after_seconds"},
    "stlalpha/vision3 internal/config/config.go (EventConfig); "
    "docs/sysop/advanced/event-scheduler.md"};

const DocumentedSet mysticEventFields{
    "Event Editor fields",
    {"Description", "Active", "Exec Type", "Exec Hour", "Exec Min", "Shell", "Semaphore", "Forced",
     "Node", "Warning", "Exit Level", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    "FIDOSOFT/mysticbbs mystic/bbs_cfg_events.pas (EditEvent); mdl/m_datetime.pas (DayString)"};

// wwiv.ini's keys are matched as written.
const DocumentedSet wwivBeginDayKeys{
    "wwiv.ini [WWIV] keys of the begin-day event",
    {"BEGINDAY_CMD", "BEGINDAYNODENUMBER", "SPAWNOPT[BEGINDAY]"},
    "wwivbbs/wwiv bbs/xinitini.h, bbs/xinit.cpp; install/inifiles/wwiv.ini"};

// The longest command line each board keeps.
constexpr std::size_t synchronetCommandLength = 100;    // LEN_CMD, src/sbbs3/sbbsdefs.h
constexpr std::size_t synchronetDirectoryLength = 100;  // LEN_DIR, src/sbbs3/sbbsdefs.h
constexpr std::size_t synchronetCodeLength = 16;        // LEN_CODE, src/sbbs3/sbbsdefs.h
constexpr std::size_t mysticShellLength = 80;           // RecEvent.Shell, mystic/records.pas

void expectDocumented(const std::string& name, const DocumentedSet& documented) {
  EXPECT_TRUE(documented.names.count(name) == 1)
      << "\"" << name << "\" is none of the " << documented.what << " (read from "
      << documented.source << ")";
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

// A command line as a shell splits it, without the redirections that end it.
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> found;
  for (const std::string& word : words(line)) {
    if (word.front() == '>' || word.rfind("2>", 0) == 0) break;
    found.push_back(word);
  }
  return found;
}

// What a kit's run must be beyond the common part.
struct RunExpectation {
  bool log = false;       // the run keeps its own log: nothing keeps what it writes
  std::string directory;  // the board's own start-up directory, when it has one
};

// The arguments after the program's name: a daily run, started by a scheduler, of a game of
// the table with its configuration, in the door's directory.
void expectScheduledRun(const std::vector<std::string>& arguments,
                        const RunExpectation& expected = {}) {
  std::string shown;
  for (const auto& argument : arguments) shown += " [" + argument + "]";
  SCOPED_TRACE("arguments:" + shown);
  const CommandLine command = parseCommandLine(arguments);
  ASSERT_EQ(command.action, CommandLine::Action::Run) << command.usageError;
  EXPECT_TRUE(command.options.noWait) << "a scheduled run must not wait for a key";
  EXPECT_TRUE(command.options.catchUp) << "a daily run needs --catch-up";
  EXPECT_FALSE(command.options.dryRun);
  EXPECT_EQ(command.options.log.has_value(), expected.log);
  ASSERT_TRUE(command.options.directory.has_value()) << "-C names the door's directory";
  EXPECT_EQ(command.options.directory->front(), '/') << *command.options.directory;
  if (!expected.directory.empty()) {
    EXPECT_EQ(*command.options.directory, withoutTrailingSlash(expected.directory));
  }
  const auto runArguments = parseRunArguments(normaliseCommandTail(command.tail));
  ASSERT_TRUE(runArguments.has_value()) << command.tail;
  EXPECT_TRUE(findGame(makeGameTable(), runArguments->gameCode).has_value())
      << runArguments->gameCode;
  EXPECT_FALSE(runArguments->configPath.empty());
}

void expectProgramThenRun(const std::vector<std::string>& argv,
                          const RunExpectation& expected = {}) {
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv.front(), program);
  expectScheduledRun(std::vector<std::string>(argv.begin() + 1, argv.end()), expected);
}

const JsonValue* memberOf(const JsonValue& object, const std::string& name) {
  const JsonValue* found = object.member(name);
  EXPECT_NE(found, nullptr) << "no member \"" << name << "\"";
  return found;
}

std::vector<std::string> stringItems(const JsonValue& array) {
  EXPECT_EQ(array.kind, JsonValue::Kind::Array);
  std::vector<std::string> found;
  for (const JsonValue& item : array.items) {
    EXPECT_EQ(item.kind, JsonValue::Kind::String);
    found.push_back(item.text);
  }
  return found;
}

std::optional<JsonValue> kitJson(const std::string& name) {
  std::string error;
  auto value = testing::readJson(readFile(kits + name), error);
  EXPECT_TRUE(value.has_value()) << name << ": " << error;
  return value;
}

std::vector<std::string> readmeLines(const std::string& board) {
  std::istringstream in(readFile(kits + board + "/README"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a README's block that begins with the line `first`, up to the next blank line.
std::vector<std::string> readmeBlock(const std::string& board, const std::string& first) {
  const auto lines = readmeLines(board);
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(first, 0) == 0; });
  std::vector<std::string> block;
  for (; at != lines.end() && !at->empty(); ++at) block.push_back(*at);
  EXPECT_FALSE(block.empty()) << board << "/README has no block that begins \"" << first << "\"";
  return block;
}

// The readers read as the boards do: each entry shown as [section] key=value.
std::string shownIni(const std::vector<testing::IniSection>& sections) {
  std::string shown;
  for (const auto& section : sections) {
    shown += "[" + section.name + "]";
    for (const auto& entry : section.entries) shown += " " + entry.key + "=" + entry.value + ";";
  }
  return shown;
}

TEST(BoardKits, TheIniReaderReadsAsEachBoardDoes) {
  const struct {
    IniDialect dialect;
    const char* text;
    const char* shown;
  } cases[] = {
      // Synchronet: ";" is a comment only at the start of a line; the first "=" or ":" ends
      // the key; a ":" value keeps its trailing blanks; "!eof" ends the file.
      {IniDialect::Synchronet, "cmd = a ; b \n", "[] cmd=a ; b;"},
      {IniDialect::Synchronet, "  ; cmd = a\nName: A B  \r\n", "[] Name=A B  ;"},
      {IniDialect::Synchronet, "url = http://x\na:b = c\n", "[] url=http://x; a=b = c;"},
      {IniDialect::Synchronet, "[ event:X ]\ncmd=y\nno separator\n!eof\nz=1\n", "[event:X] cmd=y;"},
      // WWIV: ";" starts a comment anywhere; only "=" separates; quotes around a value go.
      {IniDialect::Wwiv, "[WWIV]\nBEGINDAY_CMD = a ; b\n", "[WWIV] BEGINDAY_CMD=a;"},
      {IniDialect::Wwiv, "[WWIV]\nK = \"q r\"\nL: v\n;M = 1\n", "[WWIV] K=q r;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shownIni(testing::readBoardIni(c.text, c.dialect)), c.shown);
  }
}

TEST(BoardKits, TheJsonReaderTakesJsonAndNothingElse) {
  std::string error;
  const auto value = testing::readJson(
      " {\"a\": [1, -2.5e3, true, null], \"b\": \"x\\u00e9\\ud83d\\ude00\"} ", error);
  ASSERT_TRUE(value.has_value()) << error;
  ASSERT_NE(value->member("a"), nullptr);
  EXPECT_EQ(value->member("a")->items.size(), 4u);
  EXPECT_EQ(value->member("a")->items[1].text, "-2.5e3");
  ASSERT_NE(value->member("b"), nullptr);
  EXPECT_EQ(value->member("b")->text, "x\xC3\xA9\xF0\x9F\x98\x80");
  const char* refused[] = {"{\"a\": 1,}",     "{\"a\": 1, \"a\": 2}",
                           "// a\n{}",        "{'a': 1}",
                           "{\"a\": \"\t\"}", "[\"\\ud800\"]",
                           "{} {}",           "[01]",
                           "{a: 1}",          "[1 2]",
                           "\"unclosed",      ""};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(testing::readJson(text, error).has_value());
  }
}

TEST(BoardKits, EveryKitFileIsOneThisTestReads) {
  const std::set<std::string> checked = {"synchronet/README", "synchronet/install-xtrn.ini",
                                         "enigma/README",     "enigma/event-scheduler.json",
                                         "vision3/README",    "vision3/events.json",
                                         "mystic/README",     "wwiv/README"};
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kits)) {
    if (entry.is_regular_file()) {
      found.insert(std::filesystem::relative(entry.path(), kits).generic_string());
    }
  }
  EXPECT_EQ(found, checked);
}

TEST(BoardKits, TheSynchronetTimedEventIsOneInstallXtrnInstalls) {
  const auto sections =
      testing::readBoardIni(readFile(kits + "synchronet/install-xtrn.ini"), IniDialect::Synchronet);
  std::size_t events = 0;
  for (const auto& section : sections) {
    SCOPED_TRACE("[" + section.name + "]");
    if (section.name.empty()) {
      for (const auto& entry : section.entries)
        expectDocumented(lowered(entry.key), synchronetRootKeys);
      continue;
    }
    ASSERT_EQ(section.name.rfind("event:", 0), 0u) << "the kit installs a timed event only";
    const std::string code = section.name.substr(6);
    EXPECT_TRUE(!code.empty() && code.size() <= synchronetCodeLength) << code;
    ++events;
    std::map<std::string, std::string> keys;
    for (const auto& entry : section.entries) {
      const std::string key = lowered(entry.key);
      expectDocumented(key, synchronetEventKeys);
      EXPECT_TRUE(keys.emplace(key, entry.value).second) << key << " is given twice";
    }
    // Daily, at a minute of the day, on one node, never disabled.
    EXPECT_EQ(keys["days"], "127");
    ASSERT_TRUE(std::regex_match(keys["time"], std::regex("[0-9]{1,4}"))) << keys["time"];
    EXPECT_LT(std::stoi(keys["time"]), 24 * 60);
    EXPECT_EQ(keys.count("mdays"), 0u) << "a daily event runs on any day of the month";
    EXPECT_TRUE(std::regex_match(keys["node_num"], std::regex("[1-9][0-9]*")));
    // The flags, a JavaScript expression of the flags' names: a native program, the event
    // shown and run in the foreground.
    std::set<std::string> flags;
    std::istringstream parts(keys["settings"]);
    for (std::string part; std::getline(parts, part, '|');) {
      const auto name = words(part);
      ASSERT_EQ(name.size(), 1u) << keys["settings"];
      expectDocumented(name.front(), synchronetEventFlags);
      flags.insert(name.front());
    }
    EXPECT_EQ(flags, std::set<std::string>{"XTRN_NATIVE"});
    // The door the event waits for: an internal code.
    EXPECT_TRUE(std::regex_match(keys["xtrn"], std::regex("[A-Za-z0-9_]{1,16}"))) << keys["xtrn"];
    const std::string& startupDirectory = keys["startup_dir"];
    EXPECT_LE(startupDirectory.size(), synchronetDirectoryLength);
    // The command line as a native timed event starts it: "%" codes expanded, a line with any of
    // <>|;" given to the shell, any other split at each single blank.
    const std::string& cmd = keys["cmd"];
    EXPECT_LE(cmd.size(), synchronetCommandLength);
    EXPECT_EQ(cmd.find('%'), std::string::npos);
    EXPECT_EQ(cmd.find_first_of("<>|;\""), std::string::npos);
    EXPECT_TRUE(cmd.front() != '?' && cmd.front() != '*') << "a module, not a program";
    std::vector<std::string> argv;
    std::istringstream split(cmd);
    for (std::string argument; std::getline(split, argument, ' ');) argv.push_back(argument);
    expectProgramThenRun(argv, {false, startupDirectory});
  }
  EXPECT_EQ(events, 1u);
}

TEST(BoardKits, TheEnigmaEventIsAnEntryOfItsEventScheduler) {
  const auto config = kitJson("enigma/event-scheduler.json");
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->kind, JsonValue::Kind::Object);
  for (const auto& [key, value] : config->members) expectDocumented(key, enigmaRootKeys);
  const JsonValue* scheduler = memberOf(*config, "eventScheduler");
  ASSERT_NE(scheduler, nullptr);
  for (const auto& [key, value] : scheduler->members) expectDocumented(key, enigmaSchedulerKeys);
  const JsonValue* events = memberOf(*scheduler, "events");
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->kind, JsonValue::Kind::Object);
  ASSERT_EQ(events->members.size(), 1u);
  for (const auto& [name, event] : events->members) {
    SCOPED_TRACE(name);
    for (const auto& [key, value] : event.members) expectDocumented(key, enigmaEventKeys);
    const JsonValue* schedule = memberOf(event, "schedule");
    const JsonValue* action = memberOf(event, "action");
    const JsonValue* args = memberOf(event, "args");
    ASSERT_TRUE(schedule != nullptr && action != nullptr && args != nullptr);
    // Daily at a time of day, as the Later text parser reads it.
    EXPECT_TRUE(
        std::regex_match(schedule->text, std::regex("at ([1-9]|1[0-2]):[0-5][0-9] (am|pm)")))
        << schedule->text;
    // "@execute:" and a path that holds no colon: ENiGMA splits the action at one.
    std::smatch execute;
    ASSERT_TRUE(std::regex_match(action->text, execute, std::regex("@execute:([^:]+)")))
        << action->text;
    std::vector<std::string> argv = {execute[1]};
    for (const auto& argument : stringItems(*args)) argv.push_back(argument);
    expectProgramThenRun(argv, {true, ""});
  }
}

TEST(BoardKits, TheVision3EventIsAnEntryOfEventsJson) {
  const auto config = kitJson("vision3/events.json");
  ASSERT_TRUE(config.has_value());
  ASSERT_EQ(config->kind, JsonValue::Kind::Object);
  for (const auto& [key, value] : config->members) expectDocumented(key, vision3RootKeys);
  const JsonValue* enabled = memberOf(*config, "enabled");
  ASSERT_NE(enabled, nullptr);
  EXPECT_TRUE(enabled->kind == JsonValue::Kind::Boolean && enabled->boolean);
  const JsonValue* events = memberOf(*config, "events");
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->kind, JsonValue::Kind::Array);
  ASSERT_EQ(events->items.size(), 1u);
  for (const JsonValue& event : events->items) {
    ASSERT_EQ(event.kind, JsonValue::Kind::Object);
    for (const auto& [key, value] : event.members) expectDocumented(key, vision3EventKeys);
    for (const char* required : {"id", "name", "schedule", "command"}) {
      const JsonValue* value = memberOf(event, required);
      EXPECT_TRUE(value != nullptr && value->kind == JsonValue::Kind::String &&
                  !value->text.empty());
    }
    const JsonValue* eventEnabled = memberOf(event, "enabled");
    EXPECT_TRUE(eventEnabled != nullptr && eventEnabled->boolean);
    // Every day at one minute, in five cron fields.
    const JsonValue* schedule = memberOf(event, "schedule");
    ASSERT_NE(schedule, nullptr);
    EXPECT_TRUE(
        std::regex_match(schedule->text, std::regex("[0-5]?[0-9] (1?[0-9]|2[0-3]) \\* \\* \\*")))
        << schedule->text;
    // Longer than the wait for another run's lock, after which the scheduler kills the run.
    const JsonValue* timeout = memberOf(event, "timeout_seconds");
    ASSERT_NE(timeout, nullptr);
    ASSERT_EQ(timeout->kind, JsonValue::Kind::Number);
    EXPECT_GE(std::stoi(timeout->text), 300);
    const JsonValue* command = memberOf(event, "command");
    const JsonValue* args = memberOf(event, "args");
    const JsonValue* directory = memberOf(event, "working_directory");
    ASSERT_TRUE(command != nullptr && args != nullptr && directory != nullptr);
    std::vector<std::string> argv = {command->text};
    for (const auto& argument : stringItems(*args)) argv.push_back(argument);
    // ViSiON/3 replaces {BBS_ROOT} and its other placeholders in all of these.
    for (const auto& argument : argv) EXPECT_EQ(argument.find('{'), std::string::npos) << argument;
    EXPECT_EQ(directory->text.find('{'), std::string::npos);
    expectProgramThenRun(argv, {false, directory->text});
  }
}

TEST(BoardKits, TheMysticReadmeFillsInTheEventEditorsFields) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : readmeBlock("mystic", "  Description")) {
    SCOPED_TRACE(line);
    std::smatch field;
    ASSERT_TRUE(std::regex_match(line, field, std::regex("  (\\S+(?: \\S+)*)  +(\\S.*)")));
    expectDocumented(field[1], mysticEventFields);
    EXPECT_TRUE(fields.emplace(field[1], field[2]).second) << field[1] << " is given twice";
  }
  EXPECT_EQ(fields["Active"], "Yes");
  EXPECT_EQ(fields["Exec Type"], "Shell");
  ASSERT_TRUE(std::regex_match(fields["Exec Hour"], std::regex("1?[0-9]|2[0-3]")));
  ASSERT_TRUE(std::regex_match(fields["Exec Min"], std::regex("[0-5]?[0-9]")));
  // An event has the days of the week only: every day, so that --catch-up finds a missed first.
  for (const char* day : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}) {
    EXPECT_EQ(fields[day], "Yes") << day;
  }
  const std::string& shell = fields["Shell"];
  EXPECT_LE(shell.size(), mysticShellLength);
  expectProgramThenRun(words(shell));
}

TEST(BoardKits, TheWwivReadmesBeginDayCommandIsOneWwivRuns) {
  std::string excerpt;
  for (const std::string& line : readmeBlock("wwiv", "  [WWIV]")) {
    EXPECT_EQ(line.find(';'), std::string::npos) << "wwiv.ini reads a \";\" as a comment";
    excerpt += line.substr(2) + "\n";
  }
  const auto sections = testing::readBoardIni(excerpt, IniDialect::Wwiv);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections.front().name, "WWIV");
  std::size_t commands = 0;
  for (const auto& entry : sections.front().entries) {
    expectDocumented(entry.key, wwivBeginDayKeys);
    if (entry.key != "BEGINDAY_CMD") continue;
    ++commands;
    SCOPED_TRACE(entry.value);
    // WWIV replaces "%" and the letter after it, then runs the line with /bin/bash -c, and
    // nothing reads what it writes: the run keeps its own log, and a redirection into a file
    // would be opened by that shell, as root when WWIV runs as root.
    EXPECT_EQ(entry.value.find('%'), std::string::npos);
    const std::vector<std::string> all = words(entry.value);
    const std::vector<std::string> command = shellWords(entry.value);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(command.size()),
                                       all.end()),
              (std::vector<std::string>{">/dev/null", "2>&1"}));
    expectProgramThenRun(command, {.log = true, .directory = {}});
  }
  EXPECT_EQ(commands, 1u);
}

// Any line of a README that names the installed program is a command line for a board to run:
// the kit's own (Mystic, WWIV) and any other it prints (Synchronet's Monthly event).
TEST(BoardKits, EveryCommandLineOfTheReadmesIsAScheduledRun) {
  const struct {
    const char* board;
    std::size_t commandLines;
    bool logged;  // the run keeps its own log: nothing reads what it writes
  } readmes[] = {{"synchronet", 1, false},
                 {"enigma", 0, false},
                 {"vision3", 0, false},
                 {"mystic", 1, false},
                 {"wwiv", 1, true}};
  for (const auto& readme : readmes) {
    SCOPED_TRACE(std::string(readme.board) + "/README");
    std::size_t found = 0;
    for (const std::string& line : readmeLines(readme.board)) {
      const auto at = line.find(program + " ");
      if (at == std::string::npos) continue;
      SCOPED_TRACE(line);
      ++found;
      expectProgramThenRun(shellWords(line.substr(at)), {.log = readme.logged, .directory = {}});
    }
    EXPECT_EQ(found, readme.commandLines);
  }
}

}  // namespace
}  // namespace talmor
