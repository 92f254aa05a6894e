// The built program, run as an operator's maintenance job runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <regex>

#include "support/captured_console.h"
#include "support/run_harness.h"

extern char** environ;

namespace talmor {
namespace {

using testing::readFile;
using testing::writeFile;

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
};

// This process's environment for a child, with what faketime needs: it preloads its
// library, which a sanitizer build would otherwise refuse.
class ChildEnvironment {
 public:
  ChildEnvironment() {
    std::string sanitizerOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
        sanitizerOptions = text + ":verify_asan_link_order=0";
      } else {
        variables_.push_back(text);
      }
    }
    variables_.push_back(sanitizerOptions);
    for (auto& variable : variables_) pointers_.push_back(variable.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

enum class Output { Files, OneFile, ClosedPipe };

// Runs `arguments` in `directory` with standard input from /dev/null and standard output and
// error redirected to files (the same file for OneFile; for ClosedPipe, standard output is a
// pipe nobody reads). A run that has not ended after 30 seconds is killed: status -1.
Outcome runProgram(const std::vector<std::string>& arguments, const std::string& directory,
                   Output output = Output::Files) {
  const std::string outPath = directory + "/../talmor-out-" + std::to_string(::getpid());
  const std::string errPath = output == Output::OneFile ? outPath : outPath + "-err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipeEnds[2] = {-1, -1};
  if (output == Output::ClosedPipe) {
    if (::pipe(pipeEnds) != 0) return {};
    ::close(pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  if (output == Output::OneFile) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildEnvironment environment;
  pid_t child = 0;
  Outcome outcome;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.get()) != 0) {
    return outcome;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  int status = 0;
  for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
    if (waited == 3000) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return outcome;
    }
    ::usleep(10 * 1000);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.output = readFile(outPath);
  outcome.errors = output == Output::OneFile ? "" : readFile(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return outcome;
}

std::string blotAddress(const std::string& text) {
  return std::regex_replace(text, std::regex("at address [0-9A-F]{4}:[0-9A-F]{4}"),
                            "at address ####:####");
}

bool haveFaketime() { return ::access("/usr/bin/faketime", X_OK) == 0; }

// Runs the program with `arguments`, dated by faketime at 08:00 on `day` ("1993-04-01").
Outcome runOn(const std::string& day, const std::vector<std::string>& arguments,
              const std::string& directory, Output output = Output::Files) {
  std::vector<std::string> command = {"faketime", day + " 08:00:00", TALMOR_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProgram(command, directory, output);
}

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override { door.writeExampleDoor(); }
  testing::RunHarness door;
};

TEST_F(BinaryTest, AnInvalidCommandLineWritesTheBannerTheMessagesAndTheBell) {
  const auto outcome = runProgram({TALMOR_BINARY, "zendal", "x"}, door.directory.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, testing::bannerBytes() +
                                "  INVALID COMMAND LINE PARAMETER DETECTED\r\n\r\n"
                                "Please Check Documentation for VALID Entries\r\n\a");
  EXPECT_EQ(outcome.errors, "");
}

TEST_F(BinaryTest, AFailureIsReportedOnBothStreamsWithStatus255) {
  const auto outcome = runProgram({TALMOR_BINARY, "marplex", "nosuch.cfg"}, door.directory.path());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(blotAddress(outcome.output),
            testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
                "\r\nFile not found in module TALMOR   at address ####:####\r\n");
  EXPECT_EQ(blotAddress(outcome.errors),
            "File not found in module TALMOR   at address ####:####\n");

  const auto together =
      runProgram({TALMOR_BINARY, "marplex", "nosuch.cfg"}, door.directory.path(), Output::OneFile);
  EXPECT_EQ(together.status, 255);
  EXPECT_EQ(blotAddress(together.output), blotAddress(outcome.output));  // said once only
}

TEST_F(BinaryTest, ACompleteRunOnTheFirstOfTheMonth) {
  if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
  writeFile(door.file("PLAYERS.USR"), "u");
  writeFile(door.file("ZENDAL.SCO"), "Zed,1\r\n");
  writeFile(door.file("GAME.INX"), "i");
  writeFile(door.file("GAME.SAV"), "s");
  writeFile(door.file("NOTES.TXT"), "n");
  const auto outcome = runOn("1993-04-01", {"marplex", "door.cfg"}, door.directory.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, testing::completeRunConsole());
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{"DOOR.CFG", "NOTES.TXT", "TALMOR.ANS", "TALMOR.ASC"}));
  const std::string blanks24(24, ' ');
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")),
            std::string(32, ' ') + "Harbour Light BBS\r\n" + std::string(27, ' ') +
                "Marplex Quiz  Hall of Fame\r\n \r\n" + blanks24 +
                "03/93  ANNA MARIA DE LA.CRUZ  875\r\n");
  EXPECT_EQ(readFile(door.file("TALMOR.ANS")),
            "\x1b[2J\r\n\x1b[1;34m" + std::string(32, ' ') + "Harbour Light BBS\r\n\x1b[1;31m" +
                std::string(27, ' ') + "Marplex Quiz  Hall of Fame\r\n \r\n" +
                std::string(25, ' ') +
                "\x1b[1;33m03/93  \x1b[1;36mANNA MARIA DE LA.CRUZ  \x1b[1;37m875\r\n");
  EXPECT_EQ(readFile(door.file("NOTES.TXT")), "n");
}

TEST_F(BinaryTest, AnyOtherDayEndsAfterTheDateMessage) {
  if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
  const auto outcome = runOn("1993-04-02", {"MARPLEX", "DOOR.CFG"}, door.directory.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
                                ">> Check for 1st of the month\r\n" +
                                "\r\n    Only runs on 1st of the month !\r\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO"}));
}

TEST_F(BinaryTest, FilesThatAreNoTextFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(door.file("FIFO.CFG").c_str(), 0644), 0);
  testing::makeDirectory(door.file("DIR.CFG"));
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"fifo.cfg", "Path/File access error"},  {"dir.cfg", "Path/File access error"},
      {"/dev/null", "Path/File access error"}, {"/dev/zero", "Path/File access error"},
      {"door\x01.cfg", "Bad file name"},       {"door.cfg\x1b[2J", "Bad file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto outcome = runProgram({TALMOR_BINARY, "marplex", c.path}, door.directory.path());
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(blotAddress(outcome.errors),
              std::string(c.message) + " in module TALMOR   at address ####:####\n");
  }
  EXPECT_EQ(testing::readFile(door.file("DOOR.CFG")).substr(0, 18), "Harbour Light Door");
}

TEST_F(BinaryTest, NamesWithBytesAbove127AreFoundAndPrinted) {
  if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
  ::rename(door.file("DOOR.CFG").c_str(), door.file("d\xe9j\xe0.cfg").c_str());
  writeFile(door.file("MARPLEX.SCO"), "Z\xe9lie M\xfcller,99\r\n");
  writeFile(door.file("TALMOR.ASC"), "");
  const auto outcome = runOn("1993-04-01", {"marplex", "D\xe9J\xe0.CFG"}, door.directory.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")),
            std::string(28, ' ') + "03/93  Z\xe9LIE M\xfcLLER  99\r\n");
}

TEST_F(BinaryTest, AHugeScoreLineIsReportedNotRead) {
  if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
  writeFile(door.file("MARPLEX.SCO"), "A" + std::string(8 << 20, 'x') + ",1\r\n");
  const auto outcome = runOn("1993-04-01", {"marplex", "door.cfg"}, door.directory.path());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(blotAddress(outcome.errors),
            "Illegal function call in line 211 of module TALMOR   at address ####:####\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO"}));
}

TEST_F(BinaryTest, AReaderThatWentAwayDoesNotStopTheRun) {
  if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
  const auto outcome =
      runOn("1993-04-01", {"marplex", "door.cfg"}, door.directory.path(), Output::ClosedPipe);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{"DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
}

TEST_F(BinaryTest, BreakWaitsUntilTheBulletinsAndTheResetAreDone) {
  if (!haveFaketime()) GTEST_SKIP() << "faketime is not installed";
  for (int i = 0; i < 40000; ++i) writeFile(door.file("P" + std::to_string(i) + ".USR"), "");
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addchdir_np(&actions, door.directory.path().c_str());
  const std::vector<std::string> arguments = {"faketime", "1993-04-01 08:00:00", TALMOR_BINARY,
                                              "marplex", "door.cfg"};
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  ChildEnvironment environment;
  ASSERT_EQ(posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.get()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string console;
  char buffer[256];
  while (console.find(">> Writing Hall of Fame bulletins") == std::string::npos) {
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    console.append(buffer, static_cast<std::size_t>(got));
  }
  ::kill(child, SIGINT);
  while (::read(output[0], buffer, sizeof buffer) > 0) {
  }
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Break took effect only once the run was done: both bulletins hold the entry, and every
  // data file is gone.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{"DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  EXPECT_NE(readFile(door.file("TALMOR.ANS")).find("ANNA MARIA DE LA.CRUZ"), std::string::npos);
}

// The program on a terminal of its own, as an operator at the console starts it.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& arguments, const std::string& directory) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slaveName_ = ::ptsname(master_);
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      const int slave = ::open(slaveName_.c_str(), O_RDWR);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      if (::chdir(directory.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv;
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until `text` shows, for ten seconds at most.
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 1000 && screen_.find(text) == std::string::npos; ++i) readScreen();
    return screen_.find(text) != std::string::npos;
  }

  // The wait status once the program has ended, within `seconds`; none while it runs on.
  std::optional<int> ended(int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
      readScreen();  // so that the program never blocks on a full terminal
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        ended_ = true;
        return status;
      }
    }
    return std::nullopt;
  }

  // Whether the terminal echoes and reads lines again, as before the program ran.
  bool settingsRestored() const {
    const int slave = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    struct termios settings {};
    const bool got = slave >= 0 && ::tcgetattr(slave, &settings) == 0;
    if (slave >= 0) ::close(slave);
    return got && (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ICANON) != 0;
  }

 private:
  // Takes what the program wrote in the next 10 ms.
  void readScreen() {
    struct pollfd ready {
      master_, POLLIN, 0
    };
    if (::poll(&ready, 1, 10) > 0) {
      char buffer[256];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        screen_.append(buffer, static_cast<std::size_t>(got));
        return;
      }
      ::usleep(10 * 1000);  // the program has closed the terminal: poll no longer waits
    }
  }

  int master_ = -1;
  std::string slaveName_;
  pid_t child_ = -1;
  bool ended_ = false;
  std::string screen_;
};

TEST_F(BinaryTest, OnATerminalTheReportWaitsForAFreshKey) {
  TerminalRun run({TALMOR_BINARY, "marplex", "nosuch.cfg"}, door.directory.path());
  run.type("x");  // typed ahead: must not end the wait
  ASSERT_TRUE(run.waitFor("Hit any key to return to system"));
  EXPECT_FALSE(run.ended(2));
  run.type("k");
  const auto status = run.ended(10);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_TRUE(run.settingsRestored());
}

TEST_F(BinaryTest, BreakDuringTheKeyWaitRestoresTheTerminal) {
  TerminalRun run({TALMOR_BINARY, "marplex", "nosuch.cfg"}, door.directory.path());
  ASSERT_TRUE(run.waitFor("Hit any key to return to system"));
  EXPECT_FALSE(run.ended(1));  // past the pause: the terminal reads single keys without echo
  run.type("\x03");
  const auto status = run.ended(10);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGINT);
  EXPECT_TRUE(run.settingsRestored());
}

}  // namespace
}  // namespace talmor
