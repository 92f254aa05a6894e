// Copies of the built program started together in one door directory, as a cron line and a
// systemd timer for the same door at the same minute start them: the door ends as one run
// leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "support/run_harness.h"
#include "test_machine.h"

extern char** environ;

namespace talmor {
namespace {

using testing::RunHarness;
using testing::Snapshot;
using testing::writeFile;

// This process's environment, dated 1 April 2026 by libfaketime preloaded; a sanitizer build
// must be told to allow the preloaded library.
std::vector<std::string> datedEnvironment() {
  std::vector<std::string> variables;
  std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
      sanitizer = text + ":verify_asan_link_order=0";
    } else if (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("FAKETIME=", 0) != 0) {
      variables.push_back(text);
    }
  }
  variables.push_back(sanitizer);
  variables.push_back(std::string(TALMOR_PRELOAD_SETTING) + TALMOR_FAKETIME_LIBRARY);
  variables.push_back("FAKETIME=@2026-04-01 06:00:00");
  return variables;
}

// Starts the program in `directory` with its output to /dev/null; a dry run with `dryRun`.
pid_t start(const std::string& directory, std::vector<std::string>& environment,
            bool dryRun = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> env;
  for (auto& variable : environment) env.push_back(variable.data());
  env.push_back(nullptr);
  std::vector<std::string> command = TALMOR_PROGRAM_LAUNCHER;
  command.push_back(TALMOR_BINARY);
  if (dryRun) command.push_back("--dry-run");
  for (const char* word : {"MARPLEX", "DOOR.CFG"}) command.push_back(word);
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

void setUp(RunHarness& door, bool bulletinsPresent) {
  door.writeExampleDoor();
  for (const char* name : {"A.USR", "ZENDAL.SCO", "A.INX", "A.SAV"})
    writeFile(door.file(name), name);
  if (bulletinsPresent) {
    writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
    writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");
  }
}

// Listed only where libfaketime can date the program.
TEST(DatedConcurrency, CopiesStartedTogetherEndAsOneRun) {
  constexpr int rounds = 20;
  constexpr int copies = 4;
  std::vector<std::string> environment = datedEnvironment();
  for (const bool bulletinsPresent : {true, false}) {
    SCOPED_TRACE(bulletinsPresent ? "bulletins present" : "no bulletins");
    RunHarness clean;
    setUp(clean, bulletinsPresent);
    ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-2026").status, 0);
    const Snapshot expected = clean.snapshot();
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      RunHarness door;
      setUp(door, bulletinsPresent);
      std::vector<pid_t> children;
      for (int i = 0; i < copies; ++i)
        children.push_back(start(door.directory.path(), environment));
      for (const pid_t child : children) {
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      EXPECT_EQ(door.snapshot(), expected);
    }
  }
}

// Dry runs beside runs: a dry run waits for a run as a second run does, and holds no lock that
// a run could take for another program's, so every run goes as it would alone.
// Listed only where libfaketime can date the program.
TEST(DatedConcurrency, DryRunsBesideRunsStopNoRun) {
  constexpr int rounds = 50;
  constexpr int copies = 4;
  constexpr int dryRuns = 3;
  std::vector<std::string> environment = datedEnvironment();
  RunHarness clean;
  setUp(clean, true);
  ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-2026").status, 0);
  const Snapshot expected = clean.snapshot();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunHarness door;
    setUp(door, true);
    door.writeLockFile();  // a door that has had runs: a dry run waits for them on it
    std::vector<pid_t> runs;
    std::vector<pid_t> dry;
    for (int i = 0; i < copies + dryRuns; ++i) {
      // Dry runs first, so that runs meet them at every point of their work.
      if (i < dryRuns) {
        dry.push_back(start(door.directory.path(), environment, true));
      } else {
        runs.push_back(start(door.directory.path(), environment));
      }
    }
    for (const auto& [children, what] : {std::pair{&runs, "run"}, std::pair{&dry, "dry run"}}) {
      for (const pid_t child : *children) {
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " " << status;
      }
    }
    EXPECT_EQ(door.snapshot(), expected);
  }
}

}  // namespace
}  // namespace talmor
