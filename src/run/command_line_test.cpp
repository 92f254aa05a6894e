#include "run/command_line.h"

#include <gtest/gtest.h>

#include "host/system_calls.h"
#include "support/command_line_fixture.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::CommandLineRun;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Action = CommandLine::Action;
using Arguments = std::vector<std::string>;

// The arguments, each in brackets, so that blanks and empty ones show.
std::string bracketed(const Arguments& arguments) {
  std::string shown;
  for (const auto& argument : arguments) shown += "[" + argument + "]";
  return shown;
}

TEST(CommandLineOptions, AreReadInFrontOfTheDosCommandLine) {
  const struct {
    Arguments arguments;
    Action action;
    std::optional<std::string> directory;
    bool catchUp;
    bool dryRun;
    std::string tail;
    std::string error;
  } cases[] = {
      {{}, Action::Run, {}, false, false, "", ""},
      {{"marplex", "door.cfg"}, Action::Run, {}, false, false, "marplex door.cfg", ""},
      {{"  ZENDAL", "Z.CFG", ""}, Action::Run, {}, false, false, "  ZENDAL Z.CFG ", ""},
      {{"-h"}, Action::Help, {}, false, false, "", ""},
      {{"--help"}, Action::Help, {}, false, false, "", ""},
      {{"--he"}, Action::Help, {}, false, false, "", ""},
      {{"-V"}, Action::Version, {}, false, false, "", ""},
      {{"--version", "marplex", "door.cfg"}, Action::Version, {}, false, false, "", ""},
      {{"-n", "marplex", "door.cfg"}, Action::Run, {}, false, true, "marplex door.cfg", ""},
      {{"--dry-run", "M", "D"}, Action::Run, {}, false, true, "M D", ""},
      {{"--catch-up", "M", "D"}, Action::Run, {}, true, false, "M D", ""},
      {{"--ca", "M", "D"}, Action::Run, {}, true, false, "M D", ""},
      {{"-C", "/srv/door", "M", "D"}, Action::Run, "/srv/door", false, false, "M D", ""},
      {{"-C/srv/door", "M", "D"}, Action::Run, "/srv/door", false, false, "M D", ""},
      {{"--directory=door", "M"}, Action::Run, "door", false, false, "M", ""},
      {{"--directory", "door", "M"}, Action::Run, "door", false, false, "M", ""},
      {{"--directory=", "M"}, Action::Run, "", false, false, "M", ""},
      {{"-nC", "d", "--catch-up", "M", "D"}, Action::Run, "d", true, true, "M D", ""},
      {{"-C", "-n", "M"}, Action::Run, "-n", false, false, "M", ""},
      {{"--", "-n", "x"}, Action::Run, {}, false, false, "-n x", ""},
      {{"-n", "--", "--help"}, Action::Run, {}, false, true, "--help", ""},
      {{"marplex", "-n", "door.cfg"}, Action::Run, {}, false, false, "marplex -n door.cfg", ""},
      {{"-", "x"}, Action::Run, {}, false, false, "- x", ""},
      {{"-n", "--help"}, Action::Help, {}, false, false, "", ""},
      {{"-hx"}, Action::Help, {}, false, false, "", ""},
      {{"--help", "--frob"}, Action::Help, {}, false, false, "", ""},
      {{"--frob", "--help"},
       Action::UsageError,
       {},
       false,
       false,
       "",
       "unrecognized option '--frob'"},
      {{"--frob=1"}, Action::UsageError, {}, false, false, "", "unrecognized option '--frob=1'"},
      {{"--=x"}, Action::UsageError, {}, false, false, "", "unrecognized option '--=x'"},
      {{"-x", "M"}, Action::UsageError, {}, false, false, "", "invalid option -- 'x'"},
      {{"-nx"}, Action::UsageError, {}, false, false, "", "invalid option -- 'x'"},
      {{"-C"}, Action::UsageError, {}, false, false, "", "option requires an argument -- 'C'"},
      {{"--directory"},
       Action::UsageError,
       {},
       false,
       false,
       "",
       "option '--directory' requires an argument"},
      {{"--d", "x"},
       Action::UsageError,
       {},
       false,
       false,
       "",
       "option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"},
      {{"--d=x"},
       Action::UsageError,
       {},
       false,
       false,
       "",
       "option '--d=x' is ambiguous; possibilities: '--directory' '--dry-run'"},
      {{"--\x1b[2J"}, Action::UsageError, {}, false, false, "", "unrecognized option '--\\x1b[2J'"},
      {{"--dry=\n"},
       Action::UsageError,
       {},
       false,
       false,
       "",
       "option '--dry-run' doesn't allow an argument"},
      {{"--x\ny"}, Action::UsageError, {}, false, false, "", "unrecognized option '--x\\x0ay'"},
      {{"-n\x07"}, Action::UsageError, {}, false, false, "", "invalid option -- '\\x07'"},
      {{"-\xe9"}, Action::UsageError, {}, false, false, "", "invalid option -- '\\xe9'"},
      {{"--dry-run=yes"},
       Action::UsageError,
       {},
       false,
       false,
       "",
       "option '--dry-run' doesn't allow an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bracketed(c.arguments));
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.usageError, c.error);
    if (c.action != Action::Run) continue;
    EXPECT_EQ(line.options.directory, c.directory);
    EXPECT_EQ(line.options.catchUp, c.catchUp);
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    EXPECT_EQ(line.tail, c.tail);
  }
}

TEST(CommandLineOptions, KeepBoardCodesIsALongOptionThatTakesNoArgument) {
  const struct {
    Arguments arguments;
    Action action;
    bool keepBoardCodes;
    std::string error;
  } cases[] = {
      {{"M", "D"}, Action::Run, false, ""},
      {{"--keep-board-codes", "M", "D"}, Action::Run, true, ""},
      {{"--keep", "-n", "M", "D"}, Action::Run, true, ""},
      {{"M", "--keep-board-codes", "D"}, Action::Run, false, ""},
      {{"--keep-board-codes=no"},
       Action::UsageError,
       false,
       "option '--keep-board-codes' doesn't allow an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bracketed(c.arguments));
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.usageError, c.error);
    EXPECT_EQ(line.options.keepBoardCodes, c.keepBoardCodes);
  }
}

TEST(CommandLineOptions, NoWaitLogAndHtmlAreLongOptions) {
  const struct {
    Arguments arguments;
    Action action;
    bool noWait;
    std::optional<std::string> log;
    std::optional<std::string> page;
    std::string tail;
    std::string error;
  } cases[] = {
      {{"M", "D"}, Action::Run, false, {}, {}, "M D", ""},
      {{"--no-wait", "M", "D"}, Action::Run, true, {}, {}, "M D", ""},
      {{"--no", "M", "D"}, Action::Run, true, {}, {}, "M D", ""},
      {{"--no-wait=1"}, Action::UsageError, false, {}, {}, "",
       "option '--no-wait' doesn't allow an argument"},
      {{"--log", "/var/log/talmor.log", "M"}, Action::Run, false, "/var/log/talmor.log", {}, "M",
       ""},
      {{"--log=t.log", "M"}, Action::Run, false, "t.log", {}, "M", ""},
      {{"--log"}, Action::UsageError, false, {}, {}, "", "option '--log' requires an argument"},
      // An optional argument is given only after "=": the next argument is the command line.
      {{"--html", "M", "D"}, Action::Run, false, {}, "", "M D", ""},
      {{"--html=/srv/www/hof.htm", "M"}, Action::Run, false, {}, "/srv/www/hof.htm", "M", ""},
      {{"--ht", "M"}, Action::Run, false, {}, "", "M", ""},
      {{"--h"}, Action::UsageError, false, {}, {}, "",
       "option '--h' is ambiguous; possibilities: '--help' '--html'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(bracketed(c.arguments));
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.usageError, c.error);
    if (c.action != Action::Run) continue;
    EXPECT_EQ(line.options.noWait, c.noWait);
    EXPECT_EQ(line.options.log, c.log);
    EXPECT_EQ(line.options.page, c.page);
    EXPECT_EQ(line.tail, c.tail);
  }
}

TEST_F(CommandLineRun, HelpAndVersionAnswerOnStandardOutputOnly) {
  for (const Arguments& arguments : {Arguments{"-h"}, Arguments{"--help", "marplex", "door.cfg"}}) {
    const auto result = door.runCommand(arguments, "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, usageText());
    EXPECT_EQ(result.reasons, "");
  }
  const std::string usage = usageText();
  EXPECT_EQ(usage.substr(0, 38), "Usage: talmor [OPTION]... GAME CONFIG\n");
  for (const char* mention : {"MARPLEX", "ZENDAL", "--directory=DIR", "--catch-up", "--dry-run",
                              "--keep-board-codes", "--no-wait", "--log=FILE", "--html[=FILE]",
                              "--help", "--version",
                              manualReference()}) {
    EXPECT_NE(usage.find(mention), std::string::npos) << mention;
  }
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }
  EXPECT_EQ(usage.find('\r'), std::string::npos);
  // Every line fits a terminal of 80 columns.
  for (std::size_t start = 0, end = 0; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }

  for (const char* option : {"-V", "--version"}) {
    const auto result = door.runCommand({option}, "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, "talmor " TALMOR_VERSION "\n");
    EXPECT_EQ(result.reasons, "");
  }
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
}

TEST_F(CommandLineRun, AUsageErrorIsOneLineOnStandardErrorWithStatus2) {
  const struct {
    Arguments arguments;
    const char* reason;
  } cases[] = {
      {{"--frob", "marplex", "door.cfg"},
       "talmor: unrecognized option '--frob'; see 'talmor --help'\n"},
      {{"-C"}, "talmor: option requires an argument -- 'C'; see 'talmor --help'\n"},
      {{"-n", "-q", "marplex", "door.cfg"}, "talmor: invalid option -- 'q'; see 'talmor --help'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto result = door.runCommand(c.arguments, "04-01-1993");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(result.reasons, c.reason);
  }
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
}

TEST_F(CommandLineRun, WithoutOptionsTheDosCommandLineRunsAsItAlwaysDid) {
  const std::string plain = std::string(32, ' ') + "Harbour Light BBS\r\n" + std::string(27, ' ') +
                            "Marplex Quiz  Hall of Fame\r\n \r\n" + std::string(24, ' ') +
                            "03/93  ANNA MARIA DE LA.CRUZ  875\r\n";
  for (const Arguments& arguments :
       {Arguments{"marplex", "door.cfg"}, Arguments{"MARPLEX DOOR.CFG"},
        Arguments{"--", "marplex", "door.cfg"}}) {
    RunHarness fresh;
    fresh.writeExampleDoor();
    writeFile(fresh.file("A.USR"), "user");
    const auto result = fresh.runCommand(arguments, "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(result.reasons, "");
    EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), plain);
    EXPECT_EQ(fresh.directory.names(),
              (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  }
}

}  // namespace
}  // namespace talmor
