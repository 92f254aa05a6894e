// The built program, run as an operator's maintenance job runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>

#include "files/paths/birth_time.h"
#include "files/paths/directory_names.h"
#include "support/captured_console.h"
#include "support/catch_up_run_fixture.h"
#include "support/record_token.h"
#include "support/run_harness.h"
#include "test_machine.h"

extern char** environ;

namespace talmor {
namespace {

using testing::blotAddress;
using testing::readFile;
using testing::writeFile;

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
  long peakKiB = 0;  // the largest resident set the program had, in KiB
};

// This process's environment for a child. With a `day` ("1993-04-01") the child is dated 08:00
// on that day by libfaketime, preloaded into the child alone; the sanitizer runtime must then
// be told not to insist on coming first.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::string& day) {
    std::string sanitizerOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
        sanitizerOptions = text + ":verify_asan_link_order=0";
      } else if (day.empty() ||
                 (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("FAKETIME", 0) != 0)) {
        variables_.push_back(text);
      }
    }
    variables_.push_back(sanitizerOptions);
    if (!day.empty()) {
      variables_.push_back(std::string(TALMOR_PRELOAD_SETTING) + TALMOR_FAKETIME_LIBRARY);
      variables_.push_back("FAKETIME=@" + day + " 08:00:00");
      variables_.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");  // timeouts run on real time
    }
    for (auto& variable : variables_) pointers_.push_back(variable.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

// Where a started program's standard streams go. Standard input is opened from `input`;
// output and errors are descriptors of this process, or -1 for the file of standard input
// (a terminal opened for reading and writing). With `ownSession` the program leads a session
// of its own, so that the terminal it opens becomes its controlling terminal.
struct Streams {
  std::string input = "/dev/null";
  int inputMode = O_RDONLY;
  int output = -1;
  int errors = -1;
  bool ownSession = false;
  std::vector<int> closed = {};              // standard descriptors the program lacks
  std::optional<rlim_t> fileSizeLimit = {};  // RLIMIT_FSIZE in bytes, soft and hard
};

// The built program started by a test, which it never outlives: a program still running when
// this is destroyed is killed. libfaketime keeps a semaphore and shared memory in /dev/shm,
// named by the program's process id, that it removes only when the program exits; they are
// removed here for a program that a signal ended.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::string& directory,
        const std::string& day, const Streams& streams)
      : dated_(!day.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), streams.inputMode, 0);
    posix_spawn_file_actions_adddup2(&actions, streams.output >= 0 ? streams.output : 0, 1);
    posix_spawn_file_actions_adddup2(&actions, streams.errors >= 0 ? streams.errors : 0, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (streams.ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> command = TALMOR_PROGRAM_LAUNCHER;
    command.push_back(TALMOR_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ChildEnvironment environment(day);
    if (!streams.closed.empty() || streams.fileSizeLimit) {
      pid_ = startWithLimits(streams, directory, argv, environment.get());
    } else if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environment.get()) !=
               0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ended(true);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const { ::kill(pid_, number); }

  // The wait status once the program has ended, within `seconds` (0: now); none while it runs
  // on.
  std::optional<int> waitForEnd(int seconds) {
    for (int waited = 0; !ended(false) && waited < seconds * 100; ++waited) ::usleep(10 * 1000);
    return status_;
  }
  // The largest resident set the ended program had, in KiB.
  long peakKiB() const { return peakKiB_; }

 private:
  // posix_spawn can neither set a limit nor leave a standard descriptor closed: a fork does,
  // with only async-signal-safe calls between it and the exec.
  static pid_t startWithLimits(const Streams& streams, const std::string& directory,
                               std::vector<char*>& argv, char** environment) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int input = ::open(streams.input.c_str(), streams.inputMode);
    if (input < 0 || ::dup2(input, 0) != 0) ::_exit(127);
    if (::dup2(streams.output >= 0 ? streams.output : 0, 1) != 1) ::_exit(127);
    if (::dup2(streams.errors >= 0 ? streams.errors : 0, 2) != 2) ::_exit(127);
    if (input > 2) ::close(input);
    for (const int fd : streams.closed) ::close(fd);
    if (streams.fileSizeLimit) {
      const struct rlimit limit { *streams.fileSizeLimit, *streams.fileSizeLimit };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), environment);
    ::_exit(127);
  }

  // Whether the program has ended, waiting for it with `block`. The ended program is looked at
  // before it is reaped, so that its process id, which names libfaketime's files, is not yet
  // anybody else's.
  bool ended(bool block) {
    if (status_) return true;
    if (pid_ <= 0) return false;
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, options) != 0 || info.si_pid != pid_) {
      return false;
    }
    if (dated_) {
      ::sem_unlink(("/faketime_sem_" + std::to_string(pid_)).c_str());
      ::shm_unlink(("/faketime_shm_" + std::to_string(pid_)).c_str());
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid_, &status, 0, &usage);
    status_ = status;
    peakKiB_ = usage.ru_maxrss;
    return true;
  }

  pid_t pid_ = -1;
  bool dated_;
  std::optional<int> status_;
  long peakKiB_ = 0;
};

enum class Output { Files, OneFile, ClosedPipe };

// Runs the program with `arguments` in `directory`, dated `day` (see ChildEnvironment; empty:
// undated), with standard input from /dev/null and standard output and error in files (the
// same file for OneFile; for ClosedPipe, standard output is a pipe nobody reads). A run that
// has not ended after 30 seconds is killed: status -1.
// `process` gives the standard descriptors to leave closed and a file-size limit; its
// streams are set here.
Outcome runProgram(const std::vector<std::string>& arguments, const std::string& directory,
                   const std::string& day = "", Output output = Output::Files,
                   Streams process = {}) {
  const testing::TempDirectory streams;
  const std::string outPath = streams / "output";
  const std::string errPath = streams / "errors";
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  int pipeEnds[2] = {-1, -1};
  if (output == Output::ClosedPipe) {
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    ::close(pipeEnds[0]);
  }
  const int out = output == Output::ClosedPipe ? pipeEnds[1] : ::open(outPath.c_str(), flags, 0644);
  const int err = output == Output::OneFile ? out : ::open(errPath.c_str(), flags, 0644);
  Outcome outcome;
  {
    process.output = out;
    process.errors = err;
    Child child(arguments, directory, day, process);
    ::close(out);
    if (err != out) ::close(err);
    const auto status = child.waitForEnd(30);
    if (!status) return outcome;
    outcome.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    outcome.peakKiB = child.peakKiB();
  }
  outcome.output = output == Output::ClosedPipe ? "" : readFile(outPath);
  outcome.errors = output == Output::OneFile ? "" : readFile(errPath);
  return outcome;
}

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override { door.writeExampleDoor(); }
  testing::RunHarness door;
};

// The tests that date the program, listed only where libfaketime can date it; those that run
// it as root, with a birth time in the scratch directory, or on a terminal, only where
// configure finds that the tests can have them (see cmake/test_machine.cmake).
class DatedBinaryTest : public BinaryTest {};
class BinaryAsRoot : public BinaryTest {};
class DatedBinaryWithBirthTimes : public DatedBinaryTest {};
class BinaryOnATerminal : public BinaryTest {};

// Whether the scratch directory's file system keeps the birth time of `file`.
bool keepsBirthTime(const std::string& file) {
  DirectoryNames names(realSystemCalls());
  return fileBirthTime(names, file).kind == BirthTime::Kind::Known;
}

// The local month of today, and a day of the next month as libfaketime takes it.
struct ThisMonth {
  int month = 0;  // 1 to 12
  int year = 0;   // e.g. 2026
  std::string nextMonthOn(int day) const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (year + (month == 12 ? 1 : 0)) % 10000,
                  month % 12 + 1, day);
    return text;
  }
};

ThisMonth thisMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return {today.tm_mon + 1, today.tm_year + 1900};
}

TEST_F(BinaryTest, AnInvalidCommandLineWritesTheBannerTheMessagesAndTheBell) {
  const auto outcome = runProgram({"zendal", "x"}, door.directory.path());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, testing::bannerBytes() +
                                "  INVALID COMMAND LINE PARAMETER DETECTED\r\n\r\n"
                                "Please Check Documentation for VALID Entries\r\n\a");
  EXPECT_EQ(outcome.errors,
            "talmor: invalid command line: expected a game and a configuration file, at least 10 "
            "characters together; usage: talmor [OPTION]... GAME CONFIG (GAME is MARPLEX or "
            "ZENDAL), see 'talmor --help'\n");
}

TEST_F(BinaryTest, AFailureIsReportedOnBothStreamsWithStatus255) {
  const auto outcome = runProgram({"marplex", "nosuch.cfg"}, door.directory.path());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(blotAddress(outcome.output),
            testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
                "\r\nFile not found in module TALMOR   at address ####:####\r\n");
  const std::string reason =
      "talmor: cannot read NOSUCH.CFG in " + door.directory.path() + ": there is no such file\n";
  EXPECT_EQ(blotAddress(outcome.errors),
            "File not found in module TALMOR   at address ####:####\n" + reason);

  const auto together =
      runProgram({"marplex", "nosuch.cfg"}, door.directory.path(), "", Output::OneFile);
  EXPECT_EQ(together.status, 255);
  // The report is said once only, and the reason line follows it.
  EXPECT_EQ(blotAddress(together.output), blotAddress(outcome.output) + reason);
}

TEST_F(DatedBinaryTest, ACompleteRunOnTheFirstOfTheMonth) {
  writeFile(door.file("PLAYERS.USR"), "u");
  writeFile(door.file("ZENDAL.SCO"), "Zed,1\r\n");
  writeFile(door.file("GAME.INX"), "i");
  writeFile(door.file("GAME.SAV"), "s");
  writeFile(door.file("NOTES.TXT"), "n");
  const auto outcome = runProgram({"marplex", "door.cfg"}, door.directory.path(), "1993-04-01");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, testing::completeRunConsole());
  EXPECT_EQ(outcome.errors,
            "talmor: ZENDAL.SCO, the score file of Zendal Quiz, was deleted with this game's data "
            "files: each game needs a directory of its own\n");
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "NOTES.TXT", "TALMOR.ANS",
                                      "TALMOR.ASC"}));
  EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")), "MARPLEX 1993-03 handled TOKEN\n");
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

// The log as the program's own clock stamps it: each line's time stamp, local time with its
// offset from UTC, blotted out as "STAMP" where it has that form.
TEST_F(DatedBinaryTest, TheLogHoldsTheRunsLinesStampedWithTheLocalTime) {
  writeFile(door.file("talmor.log"), "an earlier line\n");
  const auto complete =
      runProgram({"--log=talmor.log", "marplex", "door.cfg"}, door.directory.path(), "1993-04-01");
  EXPECT_EQ(complete.status, 0);
  const auto failed = runProgram({"--no-wait", "--log=talmor.log", "marplex", "nosuch.cfg"},
                                 door.directory.path(), "1993-04-02");
  EXPECT_EQ(failed.status, 255);
  const std::string banner =
      "STAMP - B r e v a n e   D o o r   S o f t w a r e\n"
      "STAMP - HALL of FAME Bulletin Generator\n"
      "STAMP - v1.6     09/02/93\n"
      "STAMP MARPLEX >> Extract Configuration File Info\n";
  const std::regex stamp(
      "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} ",
      std::regex::multiline);
  EXPECT_EQ(blotAddress(std::regex_replace(readFile(door.file("talmor.log")), stamp, "STAMP ")),
            "an earlier line\n" + banner +
                "STAMP MARPLEX >> Check for 1st of the month\n"
                "STAMP MARPLEX >> Extracting this month's HiScore\n"
                "STAMP MARPLEX >> Writing Hall of Fame bulletins\n"
                "STAMP MARPLEX >> Removing old files\n" +
                banner +
                "STAMP MARPLEX File not found in module TALMOR   at address ####:####\n"
                "STAMP MARPLEX talmor: cannot read NOSUCH.CFG in " +
                door.directory.path() + ": there is no such file\n");
}

// A run started without some of its standard descriptors: none of the files it opens takes
// the place of one, so that no console line or reason of the run lands in a bulletin. The
// plain bulletin holds the entry already: its reason is said while it is open.
TEST_F(DatedBinaryTest, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  const std::string plain =
      "OLD PLAIN\r\n" + std::string(24, ' ') + "03/93  ANNA MARIA DE LA.CRUZ  875\r\n";
  const std::string ansiEntry =
      std::string(25, ' ') + "\x1b[1;33m03/93  \x1b[1;36mANNA MARIA DE LA.CRUZ  \x1b[1;37m875\r\n";
  const struct {
    std::vector<int> closed;
    bool outputSeen;
    bool errorsSeen;
  } cases[] = {{{0, 1, 2}, false, false}, {{1, 2}, false, false}, {{0, 2}, true, false},
               {{2}, true, false},        {{1}, false, true},     {{0}, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    door.writeExampleDoor();
    writeFile(door.file("TALMOR.ASC"), plain);
    writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");
    const auto outcome = runProgram({"marplex", "door.cfg"}, door.directory.path(), "1993-04-01",
                                    Output::Files, Streams{.closed = c.closed});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, c.outputSeen ? testing::completeRunConsole() : "");
    EXPECT_EQ(outcome.errors,
              c.errorsSeen ? "talmor: TALMOR.ASC already ends with the entry for 03/93: left as "
                             "it is\n"
                           : "");
    EXPECT_EQ(readFile(door.file("TALMOR.ASC")), plain);
    EXPECT_EQ(readFile(door.file("TALMOR.ANS")), "OLD ANSI\r\n" + ansiEntry);
    EXPECT_EQ(door.directory.names(),
              (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  }
}

// Under a file-size limit (ulimit -f) that the entry would cross, the run is not killed: the
// write fails like one on a full disk, and the bulletins are put back as they were.
TEST_F(DatedBinaryTest, AFileSizeLimitIsReportedLikeAFullDisk) {
  const std::string plain = std::string(2038, '=') + "\r\n";
  writeFile(door.file("TALMOR.ASC"), plain);
  writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");
  writeFile(door.file("A.USR"), "u");
  const auto outcome = runProgram({"marplex", "door.cfg"}, door.directory.path(), "1993-04-01",
                                  Output::Files, Streams{.fileSizeLimit = 2048});
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(blotAddress(outcome.output),
            testing::bannerBytes() +
                ">> Extract Configuration File Info\r\n"
                ">> Check for 1st of the month\r\n"
                ">> Extracting this month's HiScore\r\n"
                ">> Writing Hall of Fame bulletins\r\n"
                "\r\nDisk full in line 150 of module TALMOR   at address ####:####\r\n");
  EXPECT_EQ(blotAddress(outcome.errors),
            "Disk full in line 150 of module TALMOR   at address ####:####\n"
            "talmor: cannot write TALMOR.ASC in " +
                door.directory.path() + ": the file would grow beyond the largest size allowed\n");
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), plain);
  EXPECT_EQ(readFile(door.file("TALMOR.ANS")), "OLD ANSI\r\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"A.USR", "DOOR.CFG", "MARPLEX.SCO",
                                                              "TALMOR.ANS", "TALMOR.ASC"}));
}

// The web page is written as the bulletin is read: a sparse bulletin of 64 MiB (its text all
// bytes 0, which the page drops) takes the run no more memory than one of a line. (A page
// made whole in memory would take four times the margin; the size is kept small so that a
// build under the sanitizers or an emulator reads it in a few seconds.)
TEST_F(DatedBinaryTest, TheWebPageOfAHugeBulletinTakesNoMoreMemoryThanASmallOne) {
  const auto peakWith = [&](off_t bulletinLength) {
    testing::RunHarness other;
    other.writeExampleDoor();
    writeFile(other.file("TALMOR.ASC"), "OLD\r\n");  // no header, whose screen clear
    writeFile(other.file("TALMOR.ANS"), "\x1b[1;33mOLD\r\n");
    EXPECT_EQ(::truncate(other.file("TALMOR.ANS").c_str(), bulletinLength), 0);
    const auto outcome =
        runProgram({"--html", "marplex", "door.cfg"}, other.directory.path(), "1993-04-01");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_NE(readFile(other.file("TALMOR.HTM")).find(">OLD</span>\n"), std::string::npos);
    return outcome.peakKiB;
  };
  const long small = peakWith(12);
  const long huge = peakWith(off_t{64} << 20);
  EXPECT_GT(small, 0);
  EXPECT_LT(huge, small + 16 * 1024) << "KiB at the most with 12 bytes: " << small;
}

// Root in a door directory that others may write: refused before anything in it is read.
TEST_F(BinaryAsRoot, ARootRunRefusesADoorDirectoryOthersMayWrite) {
  ASSERT_EQ(::geteuid(), 0u) << "the suite is not running as root: a run as root needs it";
  ASSERT_EQ(::chmod(door.directory.path().c_str(), 0777), 0);
  const auto outcome = runProgram({"marplex", "door.cfg"}, door.directory.path());
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(
      blotAddress(outcome.output),
      testing::bannerBytes() + "\r\nPermission denied in module TALMOR   at address ####:####\r\n");
  EXPECT_EQ(blotAddress(outcome.errors),
            "talmor: refused to run as root in " + door.directory.path() +
                ": it is owned by root and writable by group or others; run talmor as the door's "
                "user instead\n"
                "Permission denied in module TALMOR   at address ####:####\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO"}));
}

// Dated after January 2038, when a 32-bit time_t runs out, the program's clock still reads the
// day: the run leaves the door as a run dated so in-process does.
TEST_F(DatedBinaryTest, ARunDatedAfter2038ReadsTheDayOfTheSystemClock) {
  const struct {
    const char* day;
    const char* date;
  } cases[] = {{"2038-02-01", "02-01-2038"}, {"2099-12-01", "12-01-2099"}};
  for (const auto& dated : cases) {
    SCOPED_TRACE(dated.day);
    testing::RunHarness program;
    testing::RunHarness inProcess;
    program.writeExampleDoor();
    inProcess.writeExampleDoor();
    const auto outcome = runProgram({"marplex", "door.cfg"}, program.directory.path(), dated.day);
    const auto expected = inProcess.run("MARPLEX DOOR.CFG", dated.date);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, expected.console);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(program.snapshot(), inProcess.snapshot());
  }
}

TEST_F(DatedBinaryTest, AnyOtherDayEndsAfterTheDateMessage) {
  const auto outcome = runProgram({"MARPLEX", "DOOR.CFG"}, door.directory.path(), "1993-04-02");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
                                ">> Check for 1st of the month\r\n" +
                                "\r\n    Only runs on 1st of the month !\r\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO"}));
}

TEST_F(BinaryTest, FilesThatAreNoTextFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(door.file("FIFO.CFG").c_str(), 0644), 0);
  testing::makeDirectory(door.file("DIR.CFG"));
  const std::string in = " in " + door.directory.path() + ": ";
  const struct {
    const char* path;
    const char* message;
    std::string reason;
  } cases[] = {
      {"fifo.cfg", "Path/File access error", "FIFO.CFG" + in + "it is not a regular file"},
      {"dir.cfg", "Path/File access error", "DIR.CFG" + in + "it is a directory"},
      {"/dev/null", "Path/File access error", "/DEV/NULL: it is not a regular file"},
      {"/dev/zero", "Path/File access error", "/DEV/ZERO: it is not a regular file"},
      {"door\x01.cfg", "Bad file name", "DOOR\\x01.CFG" + in + "the name is not a valid file name"},
      {"door.cfg\x1b[2J", "Bad file name",
       "DOOR.CFG\\x1b[2J" + in + "the name is not a valid file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto outcome = runProgram({"marplex", c.path}, door.directory.path());
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(blotAddress(outcome.errors), std::string(c.message) +
                                               " in module TALMOR   at address ####:####\n" +
                                               "talmor: cannot read " + c.reason + "\n");
  }
  EXPECT_EQ(testing::readFile(door.file("DOOR.CFG")).substr(0, 18), "Harbour Light Door");
}

TEST_F(DatedBinaryTest, NamesWithBytesAbove127AreFoundAndPrinted) {
  ::rename(door.file("DOOR.CFG").c_str(), door.file("d\xe9j\xe0.cfg").c_str());
  writeFile(door.file("MARPLEX.SCO"), "Z\xe9lie M\xfcller,99\r\n");
  writeFile(door.file("TALMOR.ASC"), "");
  const auto outcome =
      runProgram({"marplex", "D\xe9J\xe0.CFG"}, door.directory.path(), "1993-04-01");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")),
            std::string(28, ' ') + "03/93  Z\xe9LIE M\xfcLLER  99\r\n");
}

TEST_F(DatedBinaryTest, AHugeScoreLineIsReportedNotRead) {
  writeFile(door.file("MARPLEX.SCO"), "A" + std::string(8 << 20, 'x') + ",1\r\n");
  const auto outcome = runProgram({"marplex", "door.cfg"}, door.directory.path(), "1993-04-01");
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(blotAddress(outcome.errors),
            "Illegal function call in line 211 of module TALMOR   at address ####:####\n"
            "talmor: cannot read MARPLEX.SCO in " +
                door.directory.path() + ": a line is too long to be read\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO"}));
}

TEST_F(DatedBinaryTest, AReaderThatWentAwayDoesNotStopTheRun) {
  const auto outcome =
      runProgram({"marplex", "door.cfg"}, door.directory.path(), "1993-04-01", Output::ClosedPipe);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
}

TEST_F(DatedBinaryTest, BreakWaitsUntilTheBulletinsAndTheResetAreDone) {
  for (int i = 0; i < 40000; ++i)
    writeFile(door.file(std::string(1, 'P').append(std::to_string(i)) + ".USR"), "");
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  Child child({"marplex", "door.cfg"}, door.directory.path(), "1993-04-01",
              Streams{.output = output[1], .errors = output[1]});
  ::close(output[1]);
  ASSERT_TRUE(child.started());
  // Break as soon as the bulletins are being written; the console is read to its end, for
  // 30 seconds at most, so that the program never blocks on a full pipe.
  std::string console;
  bool broken = false;
  struct pollfd ready {
    output[0], POLLIN, 0
  };
  for (int waited = 0; waited < 3000; ++waited) {
    if (!broken && console.find(">> Writing Hall of Fame bulletins") != std::string::npos) {
      child.signal(SIGINT);
      broken = true;
    }
    if (::poll(&ready, 1, 10) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got <= 0) break;
    console.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  EXPECT_TRUE(broken) << console;
  const auto status = child.waitForEnd(30);
  ASSERT_TRUE(status);
  // Break took effect only once the run was done: both bulletins hold the entry, and every
  // data file is gone.
  EXPECT_TRUE(WIFSIGNALED(*status) || (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) << *status;
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  EXPECT_NE(readFile(door.file("TALMOR.ANS")).find("ANNA MARIA DE LA.CRUZ"), std::string::npos);
}

TEST_F(BinaryTest, OptionsAnswerOnTheRightStreamWithTheirStatus) {
  const auto help = runProgram({"--help"}, door.directory.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.substr(0, 38), "Usage: talmor [OPTION]... GAME CONFIG\n");
  EXPECT_EQ(help.errors, "");
  const auto version = runProgram({"-V"}, door.directory.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "talmor " TALMOR_VERSION "\n");
  const auto wrong = runProgram({"--frob", "marplex", "door.cfg"}, door.directory.path());
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.output, "");
  EXPECT_EQ(wrong.errors, "talmor: unrecognized option '--frob'; see 'talmor --help'\n");
  const auto lost = runProgram({"-C", "nosuch", "marplex", "door.cfg"}, door.directory.path());
  EXPECT_EQ(lost.status, 255);
  EXPECT_EQ(
      blotAddress(lost.output),
      testing::bannerBytes() + "\r\nPath not found in module TALMOR   at address ####:####\r\n");
}

TEST_F(DatedBinaryTest, ADryRunInAnotherDirectoryChangesNothingThere) {
  testing::makeDirectory(door.file("game"));
  ::rename(door.file("DOOR.CFG").c_str(), door.file("game/DOOR.CFG").c_str());
  ::rename(door.file("MARPLEX.SCO").c_str(), door.file("game/MARPLEX.SCO").c_str());
  writeFile(door.file("game/A.USR"), "u");
  const auto outcome =
      runProgram({"-n", "-C", "game", "marplex", "door.cfg"}, door.directory.path(), "1993-04-17");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors,
            "talmor: the dry run goes on without the lock of the door directory: it has no lock "
            "file .TALMOR.LCK yet\n");
  EXPECT_NE(outcome.output.find(">> Dry run as on the next 1st: 04/93\r\n"), std::string::npos);
  EXPECT_NE(outcome.output.find("Delete, in this order:\r\n  A.USR\r\n  MARPLEX.SCO\r\nLeave:"),
            std::string::npos);
  EXPECT_EQ(testing::readFile(door.file("game/A.USR")), "u");
  EXPECT_FALSE(testing::exists(door.file("game/TALMOR.ASC")));
  EXPECT_FALSE(testing::exists(door.file("game/TALMOR.ANS")));
}

// The score file is created now, for real, and the program is dated in the next month.
TEST_F(DatedBinaryWithBirthTimes, ACatchUpRunEntersTheMonthAFirstWasMissedFor) {
  ASSERT_TRUE(keepsBirthTime(door.file("MARPLEX.SCO"))) << testing::noBirthTimes;
  const ThisMonth now = thisMonth();
  const int month = now.month;
  std::string day = now.nextMonthOn(17);
  char period[16];  // as the bulletins show this month: "12/26", or "03/ 5"
  std::snprintf(period, sizeof period, "%02d/%2d", month, now.year % 100);
  const auto outcome =
      runProgram({"--catch-up", "marplex", "door.cfg"}, door.directory.path(), day);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_NE(outcome.output.find(">> Catching up the missed 1st: " + std::string(period) + "\r\n"),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  const std::string plain = readFile(door.file("TALMOR.ASC"));
  EXPECT_NE(plain.find(std::string(period) + "  ANNA MARIA DE LA.CRUZ"), std::string::npos);

  // The next day the month is handled: a new month's data stays.
  writeFile(door.file("MARPLEX.SCO"), "Early Leader,12\r\n");
  writeFile(door.file("NEW.USR"), "u");
  day = now.nextMonthOn(18);
  const auto again = runProgram({"--catch-up", "marplex", "door.cfg"}, door.directory.path(), day);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.errors.rfind("talmor: no catch-up: .MARPLEX.MONTH in ", 0), 0u) << again.errors;
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "MARPLEX.SCO", "NEW.USR",
                                      "TALMOR.ANS", "TALMOR.ASC"}));
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), plain);
}

// The daily schedule after a first that did run: its reset could not delete the score file,
// or the score file named no champion and a player took the lead in it afterwards. The days
// after change nothing: the month now running keeps its data.
TEST_F(DatedBinaryWithBirthTimes, ACatchUpAfterAFirstThatRanChangesNothing) {
  ASSERT_TRUE(keepsBirthTime(door.file("MARPLEX.SCO"))) << testing::noBirthTimes;
  const ThisMonth now = thisMonth();
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "a read-only score file" : "no champion on the first");
    testing::RunHarness fresh;
    fresh.writeExampleDoor();
    if (readOnly) {
      testing::setMode(fresh.file("MARPLEX.SCO"), 0444);
    } else {
      writeFile(fresh.file("MARPLEX.SCO"), "");
    }
    const auto first = runProgram({"--catch-up", "marplex", "door.cfg"}, fresh.directory.path(),
                                  now.nextMonthOn(1));
    ASSERT_EQ(first.status, 0);
    if (!readOnly) {
      // The game writes its score file in place: its birth time stays.
      std::FILE* scores = std::fopen(fresh.file("MARPLEX.SCO").c_str(), "r+b");
      ASSERT_NE(scores, nullptr);
      std::fputs("Early Leader,12\r\n", scores);
      ASSERT_EQ(std::fclose(scores), 0);
    }
    writeFile(fresh.file("NEW.USR"), "new");
    writeFile(fresh.file("MARPLEX.INX"), "index");
    const auto before = fresh.snapshot();
    for (const int dayOfMonth : {5, 10}) {
      SCOPED_TRACE(dayOfMonth);
      const auto late = runProgram({"--catch-up", "marplex", "door.cfg"}, fresh.directory.path(),
                                   now.nextMonthOn(dayOfMonth));
      EXPECT_EQ(late.status, 0);
      EXPECT_EQ(late.errors.rfind("talmor: no catch-up: .MARPLEX.MONTH in ", 0), 0u) << late.errors;
      EXPECT_EQ(fresh.snapshot(), before);
    }
  }
}

// The program on a terminal of its own, as an operator at the console starts it.
class TerminalRun {
 public:
  TerminalRun(const std::vector<std::string>& arguments, const std::string& directory) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      failure_ = std::string("no pseudo-terminal can be had here (") + std::strerror(errno) +
                 "), though there was one when the build was configured";
      return;
    }
    slaveName_ = ::ptsname(master_);
    child_.emplace(arguments, directory, "",
                   Streams{.input = slaveName_, .inputMode = O_RDWR, .ownSession = true});
    if (!child_->started()) failure_ = "the program could not be started on " + slaveName_;
  }
  // Why the program is not running on a terminal; empty when it is.
  const std::string& failure() const { return failure_; }
  ~TerminalRun() {
    child_.reset();  // killed, if still running, while its terminal is still open
    if (master_ >= 0) ::close(master_);
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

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
    if (!child_) return std::nullopt;
    for (int i = 0; i < seconds * 100; ++i) {
      readScreen();  // so that the program never blocks on a full terminal
      if (const auto status = child_->waitForEnd(0)) return status;
    }
    return std::nullopt;
  }

  // What the program wrote on its terminal so far.
  const std::string& screen() const { return screen_; }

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
  std::optional<Child> child_;
  std::string screen_;
  std::string failure_;
};

TEST_F(BinaryOnATerminal, TheReportWaitsForAFreshKey) {
  TerminalRun run({"marplex", "nosuch.cfg"}, door.directory.path());
  ASSERT_EQ(run.failure(), "");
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

// The terminal's own line discipline shows each line feed as CR LF.
std::string asTerminalShowsIt(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// A scheduler that starts the run on a terminal nobody watches: the failure is reported and
// the run ends at once, with no key typed. The limit only keeps a hang from stalling the suite.
TEST_F(BinaryOnATerminal, WithNoWaitAFailureOnATerminalEndsAtOnceWithoutThePrompt) {
  TerminalRun run({"--no-wait", "marplex", "nosuch.cfg"}, door.directory.path());
  ASSERT_EQ(run.failure(), "");
  const auto status = run.ended(30);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  const std::string reason =
      "talmor: cannot read NOSUCH.CFG in " + door.directory.path() + ": there is no such file\n";
  ASSERT_TRUE(run.waitFor(asTerminalShowsIt(reason)));
  // Standard error is the terminal too: the report is said once, and its reason follows it.
  EXPECT_EQ(blotAddress(run.screen()),
            asTerminalShowsIt("\x1b[2J\x1b[H" + testing::bannerBytes() +
                              ">> Extract Configuration File Info\r\n"
                              "\r\nFile not found in module TALMOR   at address ####:####\r\n" +
                              reason));
  EXPECT_TRUE(run.settingsRestored());
}

TEST_F(BinaryOnATerminal, BreakDuringTheKeyWaitRestoresTheTerminal) {
  TerminalRun run({"marplex", "nosuch.cfg"}, door.directory.path());
  ASSERT_EQ(run.failure(), "");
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
