// The board kits in examples/boards work as shipped: each file a board reads is read as that
// board reads it, holds only the keys the board documents, and every command line in a kit
// (the kit files' and those its README prints) is one this program runs as a scheduled daily
// run: no key wait, catch-up, the door's directory, a game of the table and its configuration.
// Each kit's display step is read as its board's display code reads it, and names the
// bulletins of the door its event runs in; its notes on the board's releases use the names
// the board's sources give.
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

// What each board's display step names, as its own sources give it.
const DocumentedSet synchronetPrintModes{
    "putmsg and printfile mode flags",
    {"P_NONE", "P_NOABORT", "P_SAVEATR", "P_NOATCODES", "P_OPENCLOSE", "P_NOPAUSE", "P_SEEK",
     "P_NOCRLF", "P_WORDWRAP", "P_CPM_EOF", "P_TRUNCATE", "P_NOERROR"},
    "SynchronetBBS/sbbs exec/load/sbbsdefs.js; text/bullseye.cfg (its first line, evaluated by "
    "exec/bullseye.js)"};
const DocumentedSet enigmaMenuKeys{"menu entry keys",
                                   {"desc", "art", "config", "prompt", "submit", "next", "module"},
                                   "NuSkooler/enigma-bbs docs/_docs/configuration/menu-hjson.md"};
const DocumentedSet enigmaMenuConfigKeys{
    "menu entry config keys",
    {"cls", "pause", "font", "baudRate"},
    "NuSkooler/enigma-bbs core/menu_module.js; misc/menu_templates/main.in.hjson"};
const DocumentedSet enigmaSubmitKeys{"menu submit keys",
                                     {"value", "action"},
                                     "NuSkooler/enigma-bbs docs/_docs/configuration/menu-hjson.md"};
const DocumentedSet mysticMenuCommandFields{"Menu Editor command fields",
                                            {"Command", "Data", "Access", "Execute"},
                                            "FIDOSOFT/mysticbbs mystic/bbs_cfg_menuedit.pas"};
const DocumentedSet vision3MenuCommandKeys{
    "menu .CFG command keys",
    {"KEYS", "CMD", "ACS", "HIDDEN", "AUTORUN", "NODE_ACTIVITY"},
    "stlalpha/vision3 internal/menu/command.go (CommandRecord)"};
const DocumentedSet vision3LoginKeys{
    "login.json item keys",
    {"command", "data", "clear_screen", "pause_after", "sec_level"},
    "stlalpha/vision3 internal/config/config.go (LoginItem)"};
// The extensions WWIV tries for a file named without one, and those Mystic adds.
const DocumentedSet wwivDisplayExtensions{
    "display file extensions", {".ans", ".b&w", ".msg"}, "wwivbbs/wwiv common/printfile.cpp"};
const DocumentedSet mysticDisplayExtensions{
    "display file extensions", {".ans", ".asc"}, "FIDOSOFT/mysticbbs mystic/bbs_io.pas (OutFile)"};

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
  bool log = false;       // the run keeps its own log (--log)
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
    expectProgramThenRun(argv, {true, startupDirectory});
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
    expectProgramThenRun(argv, {true, directory->text});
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
  expectProgramThenRun(words(shell), {.log = true, .directory = {}});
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
    bool logged;  // the run keeps its own log
  } readmes[] = {{"synchronet", 1, true},
                 {"enigma", 0, true},
                 {"vision3", 0, true},
                 {"mystic", 1, true},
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

// The door's directory that a kit's command line names with -C.
std::string doorDirectory(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return "";
  const CommandLine command =
      parseCommandLine(std::vector<std::string>(argv.begin() + 1, argv.end()));
  return command.options.directory ? withoutTrailingSlash(*command.options.directory) : "";
}

std::string kitText(const std::string& board) { return readFile(kits + board + "/README"); }

// The JSON of a README's block that begins with the line `first`, its indent taken off.
std::optional<JsonValue> readmeJson(const std::string& board, const std::string& first) {
  std::string text;
  for (const std::string& line : readmeBlock(board, first)) text += line + "\n";
  std::string error;
  auto value = testing::readJson(text, error);
  EXPECT_TRUE(value.has_value()) << board << "/README, the block \"" << first << "\": " << error;
  return value;
}

// Every "ln -s TARGET LINK" line of a README, as {target, link}.
std::vector<std::pair<std::string, std::string>> readmeLinks(const std::string& board) {
  std::vector<std::pair<std::string, std::string>> links;
  for (const std::string& line : readmeLines(board)) {
    const auto shown = words(line);
    if (shown.size() == 4 && shown[0] == "ln" && shown[1] == "-s") {
      links.emplace_back(shown[2], shown[3]);
    }
  }
  return links;
}

std::string directoryOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().generic_string();
}
std::string nameOf(const std::string& path) {
  return std::filesystem::path(path).filename().generic_string();
}

// Each kit's display step names the bulletins of the door its event runs in, in the form its
// board reads them: a path, a menu entry or a link that the board's display code takes.
TEST(BoardKits, TheSynchronetReadmeShowsTheDoorsBulletinWhole) {
  const auto sections =
      testing::readBoardIni(readFile(kits + "synchronet/install-xtrn.ini"), IniDialect::Synchronet);
  std::string door;
  std::string code;
  for (const auto& section : sections) {
    if (section.name.rfind("event:", 0) != 0) continue;
    code = section.name.substr(6);
    for (const auto& entry : section.entries) {
      if (lowered(entry.key) == "startup_dir") door = withoutTrailingSlash(entry.value);
    }
  }
  ASSERT_FALSE(door.empty());
  // The line BullsEye's text/bullseye.cfg gets, the path a text section is given, and the
  // display mode that replaces P_SEEK, which cuts the lines.
  const auto bulletin = readmeBlock("synchronet", "      /");
  ASSERT_EQ(bulletin.size(), 1u);
  EXPECT_EQ(words(bulletin.front()), std::vector<std::string>{door + "/TALMOR.ANS"});
  const std::string text = kitText("synchronet");
  EXPECT_NE(text.find("path, " + door + "/TALMOR.ANS,"), std::string::npos)
      << "the text section's step names the door's bulletin";
  const auto mode = readmeBlock("synchronet", "      P_");
  ASSERT_EQ(mode.size(), 1u);
  const auto flags = words(mode.front());
  ASSERT_EQ(flags.size(), 1u);
  expectDocumented(flags.front(), synchronetPrintModes);
  EXPECT_NE(flags.front(), "P_SEEK");
  // The forced event's semaphore file is named after the event's code.
  EXPECT_NE(text.find("data/" + code + ".now"), std::string::npos) << code;
}

TEST(BoardKits, TheEnigmaReadmesMenuEntryShowsTheDoorsBulletin) {
  const auto config = kitJson("enigma/event-scheduler.json");
  ASSERT_TRUE(config.has_value());
  const JsonValue* events = config->member("eventScheduler")->member("events");
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->members.size(), 1u);
  const JsonValue& event = events->members.front().value;
  std::vector<std::string> argv = {"@execute:"};
  for (const auto& argument : stringItems(*memberOf(event, "args"))) argv.push_back(argument);
  const std::string door = doorDirectory(argv);
  ASSERT_FALSE(door.empty());

  const auto menus = readmeJson("enigma", "  {");
  ASSERT_TRUE(menus.has_value());
  ASSERT_EQ(menus->members.size(), 1u);
  const auto& [name, menu] = menus->members.front();
  for (const auto& [key, value] : menu.members) expectDocumented(key, enigmaMenuKeys);
  const JsonValue* art = memberOf(menu, "art");
  ASSERT_NE(art, nullptr);
  // An art name with an extension is read from its path as it stands (core/art.js).
  EXPECT_EQ(art->text, door + "/TALMOR.ANS");
  const JsonValue* menuConfig = memberOf(menu, "config");
  ASSERT_NE(menuConfig, nullptr);
  for (const auto& [key, value] : menuConfig->members) expectDocumented(key, enigmaMenuConfigKeys);

  const auto submit = readmeJson("enigma", "  { \"value\"");
  ASSERT_TRUE(submit.has_value());
  for (const auto& [key, value] : submit->members) expectDocumented(key, enigmaSubmitKeys);
  const JsonValue* action = memberOf(*submit, "action");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text, "@menu:" + name);
}

TEST(BoardKits, TheMysticReadmesDisplayCommandsReachTheDoorsBulletins) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : readmeBlock("mystic", "  Description")) {
    std::smatch field;
    if (std::regex_match(line, field, std::regex("  (\\S+(?: \\S+)*)  +(\\S.*)"))) {
      fields[field[1]] = field[2];
    }
  }
  const std::string door = doorDirectory(words(fields["Shell"]));
  ASSERT_FALSE(door.empty());

  // The GD commands: the ANSI bulletin by its full path, and a name without an extension,
  // to which Mystic adds the lower-case one that suits the caller's terminal.
  std::set<std::string> data;
  const auto lines = readmeLines("mystic");
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].rfind("      Command", 0) != 0) continue;
    std::map<std::string, std::string> command;
    for (; at < lines.size() && !lines[at].empty(); ++at) {
      SCOPED_TRACE(lines[at]);
      std::smatch field;
      ASSERT_TRUE(std::regex_match(lines[at], field, std::regex("      (\\S+)  +(\\S+)")));
      expectDocumented(field[1], mysticMenuCommandFields);
      command[field[1]] = field[2];
    }
    EXPECT_EQ(command["Command"], "GD") << "Mystic's display-a-file command (bbs_menus.pas)";
    data.insert(command["Data"]);
  }
  EXPECT_EQ(data, (std::set<std::string>{door + "/TALMOR.ANS", "talmor"}));

  std::map<std::string, std::string> linked;  // extension -> the bulletin it links
  std::set<std::string> directories;
  for (const auto& [target, link] : readmeLinks("mystic")) {
    SCOPED_TRACE(link);
    const std::string extension = std::filesystem::path(link).extension().generic_string();
    expectDocumented(extension, mysticDisplayExtensions);
    EXPECT_EQ(std::filesystem::path(link).stem().generic_string(), "talmor");
    EXPECT_EQ(directoryOf(target), door);
    linked[extension] = nameOf(target);
    directories.insert(directoryOf(link));
  }
  EXPECT_EQ(linked,
            (std::map<std::string, std::string>{{".ans", "TALMOR.ANS"}, {".asc", "TALMOR.ASC"}}));
  EXPECT_EQ(directories.size(), 1u) << "both links go into the theme's text directory";
}

TEST(BoardKits, TheVision3ReadmeLinksTheBulletinWhereDisplayFileReads) {
  const auto config = kitJson("vision3/events.json");
  ASSERT_TRUE(config.has_value());
  const JsonValue& event = config->member("events")->items.front();
  std::vector<std::string> argv = {memberOf(event, "command")->text};
  for (const auto& argument : stringItems(*memberOf(event, "args"))) argv.push_back(argument);
  const std::string door = doorDirectory(argv);
  ASSERT_FALSE(door.empty());

  const auto links = readmeLinks("vision3");
  ASSERT_EQ(links.size(), 1u);
  const auto& [target, link] = links.front();
  EXPECT_EQ(target, door + "/TALMOR.ANS");
  // displayFile joins the menu set's path, "ansi" and the name (internal/menu/executor.go).
  EXPECT_TRUE(std::regex_match(directoryOf(link), std::regex("/.+/menus/v3/ansi"))) << link;
  const std::string shown = nameOf(link);

  const auto command = readmeJson("vision3", "  {");
  ASSERT_TRUE(command.has_value());
  for (const auto& [key, value] : command->members) expectDocumented(key, vision3MenuCommandKeys);
  const JsonValue* cmd = memberOf(*command, "CMD");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->text, "RUN:DISPLAYFILE " + shown);

  const auto login = readmeJson("vision3", "  {\"command\"");
  ASSERT_TRUE(login.has_value());
  for (const auto& [key, value] : login->members) expectDocumented(key, vision3LoginKeys);
  ASSERT_NE(memberOf(*login, "command"), nullptr);
  EXPECT_EQ(memberOf(*login, "command")->text, "DISPLAYFILE");
  ASSERT_NE(memberOf(*login, "data"), nullptr);
  EXPECT_EQ(memberOf(*login, "data")->text, shown);
}

TEST(BoardKits, TheWwivReadmeLinksTheBulletinsUnderTheNamesPrintFileTries) {
  std::string door;
  for (const std::string& line : readmeBlock("wwiv", "  [WWIV]")) {
    const auto at = line.find(program + " ");
    if (at != std::string::npos) door = doorDirectory(shellWords(line.substr(at)));
  }
  ASSERT_FALSE(door.empty());
  std::map<std::string, std::string> linked;  // extension -> the bulletin it links
  std::set<std::string> directories;
  for (const auto& [target, link] : readmeLinks("wwiv")) {
    SCOPED_TRACE(link);
    const std::string extension = std::filesystem::path(link).extension().generic_string();
    expectDocumented(extension, wwivDisplayExtensions);
    EXPECT_EQ(std::filesystem::path(link).stem().generic_string(), "talmor");
    EXPECT_EQ(directoryOf(target), door);
    linked[extension] = nameOf(target);
    directories.insert(directoryOf(link));
  }
  EXPECT_EQ(linked,
            (std::map<std::string, std::string>{{".ans", "TALMOR.ANS"}, {".msg", "TALMOR.ASC"}}));
  ASSERT_EQ(directories.size(), 1u);
  EXPECT_EQ(nameOf(*directories.begin()), "gfiles");
}

// What each kit says of the board's releases and settings, by the names the board's own
// sources and documentation give them.
TEST(BoardKits, EachReadmeNamesWhatItsBoardsReleasesNeed) {
  const struct {
    const char* board;
    const char* name;
    const char* source;
  } notes[] = {
      {"synchronet", "3.21c", "sbbs tags: the commit that added an event's xtrn is in sbbs321c"},
      {"synchronet", "3.20 and 3.21a/b", "sbbs320d src/sbbs3/scfglib2.c reads no event xtrn"},
      {"synchronet", ".cnf", "sbbs319b src/sbbs3/scfglib2.c reads xtrn.cnf"},
      {"synchronet", "ctrl/xtrn.ini", "src/sbbs3/scfglib2.c"},
      {"synchronet", "Requires Exclusive Execution", "src/sbbs3/scfg/scfgxtrn.c"},
      {"synchronet", "Yes, An External Program Must Not Be Running", "src/sbbs3/scfg/scfgxtrn.c"},
      {"synchronet", "Yes, All Nodes Must Be Inactive", "src/sbbs3/scfg/scfgxtrn.c"},
      {"synchronet", "Always Run After (re)Init", "src/sbbs3/scfg/scfgxtrn.c"},
      {"synchronet", "is_time_to_run", "src/sbbs3/main.cpp"},
      {"synchronet", "text/bullseye.cfg", "exec/bullseye.js"},
      {"synchronet", "text/bullseye.asc", "exec/bullseye.js (bbs.menu(\"../bullseye\"))"},
      {"synchronet", "Text File Sections", "src/sbbs3/scfg/scfg.c"},
      {"synchronet", "umask = 077", "ctrl/sbbs.ini [UNIX]"},
      {"synchronet", "talmor: talmor: ", "src/sbbs3/xtrn.cpp (\"%s: %s\", the program's name)"},
      {"synchronet", "cp /usr/share/doc/talmor/examples/boards/synchronet/install-xtrn.ini",
       "the kit is copied out of the package's documentation before it is edited"},
      {"enigma", "Restart ENiGMA", "core/event_scheduler.js (events read at start)"},
      {"enigma", "Scheduled event loaded", "core/event_scheduler.js"},
      {"enigma", "debug", "core/event_scheduler.js (the line is logged at debug level)"},
      {"enigma", "general.menuFile", "core/config_default.js"},
      {"mystic", "FindNextEvent", "mystic/bbs_core.pas"},
      {"mystic", "OutFile", "mystic/bbs_io.pas"},
      {"mystic", "cron", "no program of the published sources starts a Shell event"},
      {"vision3", "menus/v3/ansi/", "internal/menu/executor.go (displayFile)"},
      {"vision3", "--log", "internal/scheduler/executor.go (standard error only after a failure)"},
      {"wwiv", "PrintFile", "wwivbbs/docs, the menu command that shows a file"},
  };
  for (const auto& note : notes) {
    SCOPED_TRACE(std::string(note.board) + ": " + note.name + " (" + note.source + ")");
    // As a reader reads it: a name may go on in the next line.
    std::string text;
    for (const std::string& word : words(kitText(note.board))) text += word + " ";
    EXPECT_NE(text.find(note.name), std::string::npos);
  }
}

}  // namespace
}  // namespace talmor
