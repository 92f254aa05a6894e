// The examples of the manual page and the shipped scheduling files work as printed: every cron
// line installs with crontab and runs this program on a valid command line, and the manual's
// dry runs, run against the example door directory, change nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/game_table.h"
#include "run/run_arguments.h"
#include "support/run_harness.h"
#include "test_machine.h"

namespace talmor {
namespace {

using testing::readFile;

const std::string sourceDirectory = TALMOR_SOURCE_DIR;

// The text of an example as a reader sees it: the manual page's escapes undone.
std::string unescaped(std::string line) {
  const std::pair<const char*, const char*> escapes[] = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}, {"\\&", ""}};
  for (const auto& [escape, text] : escapes) {
    for (auto at = line.find(escape); at != std::string::npos; at = line.find(escape, at)) {
      line.replace(at, std::string(escape).size(), text);
      at += std::string(text).size();
    }
  }
  return line;
}

struct Example {
  std::vector<std::string> lines;
  bool cronD = false;  // the text in front of it speaks of /etc/cron.d
};

// Whether a line of the manual page goes on in the next: it ends with a backslash that
// escapes the line end, which roff then drops (a line that ends "\\e" shows a backslash).
bool goesOn(const std::string& line) {
  const auto last = line.find_last_not_of('\\');
  const std::size_t backslashes = line.size() - (last == std::string::npos ? 0 : last + 1);
  return backslashes % 2 == 1;
}

// The .EX blocks of the manual page, each line as a reader sees it: one that goes on in the
// next is joined to it, as roff joins them.
std::vector<Example> manualExamples() {
  std::istringstream page(readFile(sourceDirectory + "/man/talmor.1"));
  std::vector<Example> examples;
  std::string line;
  std::string textBefore;
  bool inExample = false;
  while (std::getline(page, line)) {
    if (line == ".EX") {
      inExample = true;
      examples.push_back({{}, textBefore.find("cron.d") != std::string::npos});
    } else if (line == ".EE") {
      inExample = false;
      textBefore.clear();
    } else if (inExample) {
      std::string joined = line;
      while (goesOn(joined) && std::getline(page, line)) joined.replace(joined.size() - 1, 1, line);
      examples.back().lines.push_back(unescaped(joined));
    } else {
      textBefore += line + "\n";
    }
  }
  return examples;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

// A cron time field: "*" or a list of numbers and ranges within its bounds, each with an
// optional step.
bool validTimeField(const std::string& field, int lowest, int highest) {
  static const std::regex item("(\\*|([0-9]+)(-([0-9]+))?)(/([0-9]+))?");
  std::istringstream items(field);
  std::string part;
  bool any = false;
  while (std::getline(items, part, ',')) {
    std::smatch match;
    if (!std::regex_match(part, match, item)) return false;
    for (const std::size_t group : {2u, 4u}) {
      if (!match[group].matched) continue;
      const int value = std::stoi(match[group]);
      if (value < lowest || value > highest) return false;
    }
    if (match[6].matched && std::stoi(match[6]) == 0) return false;
    any = true;
  }
  return any;
}

// Checks one cron line: five time fields, the user in the /etc/cron.d form (the door's, never
// root, whose shell would open what the door's user can change), then this program on a
// command line it runs (options, a game of the table and a configuration file) that never
// waits for a key and keeps its lines in a log of its own opening (--log with an absolute
// path), its output and its reasons sent to /dev/null, so that cron mails nothing, and nothing
// that crontab would read otherwise: no continuation, no "%".
void expectValidCronLine(const std::string& line, bool cronD) {
  SCOPED_TRACE(line);
  EXPECT_NE(line.back(), '\\') << "cron has no continuation lines";
  EXPECT_EQ(line.find('%'), std::string::npos) << "crontab turns % into a line end";
  EXPECT_EQ(line.find_first_of("\"'"), std::string::npos);
  const std::vector<std::string> fields = words(line);
  ASSERT_GE(fields.size(), cronD ? 9u : 8u);
  const int bounds[5][2] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 7}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(validTimeField(fields[i], bounds[i][0], bounds[i][1])) << fields[i];
  }
  std::size_t next = 5;
  if (cronD) {
    EXPECT_TRUE(std::regex_match(fields[next], std::regex("[a-z_][a-z0-9_-]*")))
        << "user field " << fields[next];
    EXPECT_NE(fields[next], "root") << "the user field names the door's user";
    ++next;
  }
  // The program as the package installs it, or by its name on cron's PATH (/usr/bin:/bin).
  EXPECT_TRUE(fields[next] == "talmor" || fields[next] == "/usr/bin/talmor") << fields[next];
  std::vector<std::string> arguments;
  for (++next; next < fields.size(); ++next) {
    const std::string& word = fields[next];
    if (word.front() == '>' || word.rfind("2>", 0) == 0) break;  // the log's redirection
    arguments.push_back(word);
  }
  const std::vector<std::string> redirection(fields.begin() + static_cast<std::ptrdiff_t>(next),
                                             fields.end());
  EXPECT_EQ(redirection, (std::vector<std::string>{">/dev/null", "2>&1"}))
      << "cron would mail what the run writes, or a shell would open a log before the run";
  const CommandLine command = parseCommandLine(arguments);
  ASSERT_EQ(command.action, CommandLine::Action::Run) << command.usageError;
  EXPECT_TRUE(command.options.noWait) << "a run from cron must not wait for a key";
  ASSERT_TRUE(command.options.log.has_value()) << "no log: the run's lines would be lost";
  EXPECT_EQ(command.options.log->front(), '/') << *command.options.log;
  const auto runArguments = parseRunArguments(normaliseCommandTail(command.tail));
  ASSERT_TRUE(runArguments.has_value()) << command.tail;
  EXPECT_TRUE(findGame(makeGameTable(), runArguments->gameCode).has_value());
  EXPECT_FALSE(runArguments->configPath.empty());
}

bool isCronLine(const std::string& line) {
  return !line.empty() && (std::isdigit(static_cast<unsigned char>(line.front())) ||
                           line.front() == '*' || line.front() == '@');
}

TEST(DocumentedExamples, EveryCronLineInstallsAndRunsThisProgram) {
  std::size_t checked = 0;
  for (const Example& example : manualExamples()) {
    for (const std::string& line : example.lines) {
      if (!isCronLine(line)) continue;
      expectValidCronLine(line, example.cronD);
      ++checked;
    }
  }
  EXPECT_GE(checked, 2u) << "the manual page's cron lines were not found";

  const struct {
    const char* file;
    bool cronD;
  } files[] = {{"examples/schedule/crontab", false}, {"examples/schedule/cron.d/talmor", true}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.file);
    std::istringstream lines(readFile(sourceDirectory + "/" + file.file));
    std::size_t inFile = 0;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.find("serves too"), std::string::npos) << "root in the user field: " << line;
      if (line.empty() || line.front() == '#') continue;
      if (std::regex_match(line, std::regex("[A-Z_]+=.*"))) continue;  // SHELL=, PATH=
      EXPECT_TRUE(isCronLine(line)) << line;
      expectValidCronLine(line, file.cronD);
      ++inFile;
    }
    EXPECT_GE(inFile, 1u);
  }
}

// Each of the manual's dry runs, with the example door directory in place of its door
// directory and the program just built on the PATH, run as printed by the shell.
TEST(DocumentedExamples, TheManualsDryRunsChangeNothingInTheExampleDoor) {
  const std::string exampleDoor = "/srv/bbs/doors/marplex";
  std::size_t checked = 0;
  for (const Example& example : manualExamples()) {
    std::string script;
    bool dryRun = false;
    for (const std::string& line : example.lines) {
      script += line + "\n";
      const auto shown = words(line);
      dryRun = dryRun || (!shown.empty() && shown.front() == "talmor" &&
                          (line.find(" -n ") != std::string::npos ||
                           line.find(" --dry-run ") != std::string::npos));
    }
    if (!dryRun) continue;
    SCOPED_TRACE(script);
    ++checked;
    testing::RunHarness door;
    std::filesystem::copy(sourceDirectory + "/examples/door", door.directory.path());
    for (auto at = script.find(exampleDoor); at != std::string::npos;
         at = script.find(exampleDoor, at)) {
      script.replace(at, exampleDoor.size(), door.directory.path());
    }
    const auto before = door.snapshot();
    const std::string output = door.directory.path() + "/../" +
                               std::filesystem::path(door.directory.path()).filename().string() +
                               ".out";
    const std::string binaryDirectory = std::filesystem::path(TALMOR_BINARY).parent_path();
    // A program of another architecture starts through its emulator: "talmor" is then a
    // function of the script that runs the program through it.
    const std::vector<std::string> launcher = TALMOR_PROGRAM_LAUNCHER;
    if (!launcher.empty()) {
      std::string function = "talmor() { ";
      for (const std::string& word : launcher) function += "\"" + word + "\" ";
      script = function + "\"" + std::string(TALMOR_BINARY) + "\" \"$@\"; }\n" + script;
    }
    const std::string command = "cd / && PATH='" + binaryDirectory + "':\"$PATH\" bash -e -c '" +
                                script + "' >'" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string shown = readFile(output);
    std::filesystem::remove(output);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("== Dry run: nothing has been changed. In " + door.directory.path() +
                         " a run would:"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("  MARPLEX.SCO\r\n"), std::string::npos) << shown;
    EXPECT_EQ(door.snapshot(), before);
  }
  EXPECT_GE(checked, 2u) << "the manual page's dry runs were not found";
}

}  // namespace
}  // namespace talmor
