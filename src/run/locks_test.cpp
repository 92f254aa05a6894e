// Runs beside other programs: another program's lock on a file the run needs, and another run
// in the same door directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/generator_run.h"
#include "support/faulty_system_calls.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::blotAddress;
using testing::LockHolder;
using testing::LockKind;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

constexpr LockKind everyKind[] = {LockKind::PosixWrite,     LockKind::PosixRead,
                                  LockKind::OfdWrite,       LockKind::OfdRead,
                                  LockKind::FlockExclusive, LockKind::FlockShared};

const std::string plainMarch = std::string(24, ' ') + "03/93  ANNA MARIA DE LA.CRUZ  875\r\n";
const std::string consoleToScore = testing::bannerBytes() +
                                   ">> Extract Configuration File Info\r\n"
                                   ">> Check for 1st of the month\r\n"
                                   ">> Extracting this month's HiScore\r\n";

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    door.writeExampleDoor();
    writeFile(door.file("A.USR"), "u");
    writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
    writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");
  }
  RunHarness door;
};

// Another program's lock is a sharing violation of the file it is on: the configuration file
// is reported, the score file ends the run quietly, a bulletin is reported at step 150 with
// both bulletins as they were; each says that another program has it locked. A reader's shared
// flock stands in the way of writing only.
TEST_F(LocksTest, AnotherProgramsLockRefusesTheFile) {
  const std::string refused = "\r\nPermission denied in ";
  const struct {
    const char* file;
    const char* outcome;  // the console after the progress lines up to the one shown
  } files[] = {
      {"DOOR.CFG", "config"},
      {"MARPLEX.SCO", "score"},
      {"TALMOR.ASC", "bulletin"},
      {"TALMOR.ANS", "bulletin"},
  };
  for (const auto& f : files) {
    for (const LockKind kind : everyKind) {
      const bool onlyReads =
          std::string(f.file) == "DOOR.CFG" || f.file == std::string("MARPLEX.SCO");
      if (kind == LockKind::FlockShared && onlyReads) continue;  // see the next test
      SCOPED_TRACE(std::string(f.file) + ", " + testing::lockKindName(kind));
      RunHarness fresh;
      fresh.writeExampleDoor();
      writeFile(fresh.file("A.USR"), "u");
      writeFile(fresh.file("TALMOR.ASC"), "OLD PLAIN\r\n");
      writeFile(fresh.file("TALMOR.ANS"), "OLD ANSI\r\n");
      // Nothing granted to others: any lock on it counts.
      ASSERT_EQ(::chmod(fresh.file(f.file).c_str(), 0640), 0);
      const auto namesBefore = fresh.directory.names();
      LockHolder holder(fresh.file(f.file), kind);
      ASSERT_TRUE(holder.holding());
      const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993");
      const std::string outcome = f.outcome;
      const std::string locked =
          " in " + fresh.shownDirectory() +
          (outcome == "score" ? " cannot be opened (it is locked by another program)\n"
                              : ": it is locked by another program\n");
      EXPECT_EQ(result.reasons, std::string("talmor: ") +
                                    (outcome == "config"  ? "cannot read "
                                     : outcome == "score" ? "no champion: "
                                                          : "cannot append to ") +
                                    f.file + locked);
      if (outcome == "config") {
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(blotAddress(result.console),
                  testing::bannerBytes() + ">> Extract Configuration File Info\r\n" + refused +
                      "module TALMOR   at address ####:####\r\n");
      } else if (outcome == "score") {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.console, consoleToScore);
      } else {
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(blotAddress(result.console),
                  consoleToScore + ">> Writing Hall of Fame bulletins\r\n" + refused +
                      "line 150 of module TALMOR   at address ####:####\r\n");
      }
      EXPECT_EQ(fresh.directory.names(), namesBefore);
      EXPECT_EQ(readFile(fresh.file("TALMOR.ASC")), "OLD PLAIN\r\n");
      EXPECT_EQ(readFile(fresh.file("TALMOR.ANS")), "OLD ANSI\r\n");
    }
  }
}

TEST_F(LocksTest, AReadersSharedFlockLetsTheFileBeRead) {
  LockHolder holder(door.file("DOOR.CFG"), LockKind::FlockShared);
  ASSERT_TRUE(holder.holding());
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n" + plainMarch);
}

// The plain bulletin locked at the probe counts as new, as any failure there does; its append
// is then refused too, so nothing is written.
TEST_F(LocksTest, ABulletinLockedAtTheProbeIsStillNotWritten) {
  LockHolder holder(door.file("TALMOR.ASC"), LockKind::OfdWrite);
  ASSERT_TRUE(holder.holding());
  const auto before = door.snapshot();
  EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993").status, 255);
  EXPECT_EQ(door.snapshot(), before);
}

// The lock file as a run leaves it: an empty regular file, 0600, the run's user's.
int openLockFile(const RunHarness& door) {
  return ::open(door.file(".TALMOR.LCK").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
}

// The reason names the door directory that stayed locked, every byte visible.
TEST_F(LocksTest, ARunThatCannotGetTheDirectoryInTimeReportsWithNoStep) {
  const std::string odd = "B\x1b[2J";  // a door in a subdirectory with an escape in its name
  testing::makeDirectory(door.file(odd));
  for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) {
    writeFile(door.file(odd + "/" + name), readFile(door.file(name)));
  }
  const struct {
    std::string directory;  // the door's, "" for the scratch directory
    std::string shown;
  } cases[] = {
      {"", door.shownDirectory()},
      {odd, door.shownDirectory() + "/B\\x1b[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string lockFile =
        door.file(c.directory.empty() ? ".TALMOR.LCK" : c.directory + "/.TALMOR.LCK");
    const int directory = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    ASSERT_EQ(::flock(directory, LOCK_EX), 0);  // another run, in the middle of its work
    const auto before = door.snapshot();
    door.lockWaitLimit = std::chrono::seconds(1);
    door.lockPollPause = std::chrono::milliseconds(100);
    std::vector<std::string> arguments{"MARPLEX", "DOOR.CFG"};
    if (!c.directory.empty()) arguments.insert(arguments.begin(), {"-C", c.directory});
    const auto result = door.runCommand(arguments, "04-01-1993");
    ::close(directory);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.reasons,
              "talmor: another run kept the door directory " + c.shown + " locked for 1 second\n");
    EXPECT_EQ(blotAddress(result.console),
              testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
                  "\r\nPermission denied in module TALMOR   at address ####:####\r\n");
    EXPECT_EQ(door.snapshot(), before);
  }
}

TEST_F(LocksTest, WhereNothingCanBeLockedTheRunGoesOnUnlocked) {
  using testing::Call;
  const struct {
    const char* what;
    Call call;
    std::size_t number;
    int error;
  } cases[] = {
      {"the lock file", Call::Flock, 1, ENOLCK},
      {"the lock file", Call::Flock, 1, EOPNOTSUPP},
      {"record locks of the configuration file", Call::Fcntl, 1, EINVAL},
      {"flock of the configuration file", Call::Flock, 2, ENOLCK},
      {"record lock of the plain bulletin", Call::Fcntl, 4, ENOLCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.error));
    RunHarness fresh;
    fresh.writeExampleDoor();
    testing::FaultySystemCalls calls;
    calls.failCall(c.number, c.error, c.call);
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_TRUE(calls.faultHit);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(fresh.directory.names(),
              (Names{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  }
}

TEST_F(LocksTest, ASecondRunWaitsForTheFirst) {
  // The first run: holds the door directory, and has added a line to the plain bulletin by
  // the time it lets go.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    const int directory = openLockFile(door);
    if (directory < 0 || ::flock(directory, LOCK_EX) != 0) ::_exit(1);
    if (::write(ready[1], "y", 1) != 1) ::_exit(1);
    ::usleep(200 * 1000);
    const int plain = ::open(door.file("TALMOR.ASC").c_str(), O_WRONLY | O_APPEND);
    if (plain < 0 || ::write(plain, "FIRST\r\n", 7) != 7 || ::fsync(plain) != 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 'n';
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  door.lockWaitLimit = std::chrono::seconds(20);
  door.lockPollPause = std::chrono::milliseconds(5);
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  int status = 0;
  ::waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\nFIRST\r\n" + plainMarch);
}

// An operator's console whose key wait looks whether another run could take the door
// directory's lock meanwhile.
class KeyWaitConsole final : public Console {
 public:
  explicit KeyWaitConsole(std::string directory) : directory_(std::move(directory)) {}
  void writeOutput(std::string_view) override {}
  bool outputIsDisplay() const override { return true; }
  bool inputIsTerminal() const override { return true; }
  void writeDiagnosticLine(std::string_view) override {}
  void writeReason(std::string_view) override {}
  void waitForKey() override {
    const int fd = ::open((directory_ + "/.TALMOR.LCK").c_str(), O_RDONLY | O_NOFOLLOW);
    directoryFree = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    ++keyWaits;
  }
  void holdBreak() override {}
  void releaseBreak() override {}

  bool directoryFree = false;
  int keyWaits = 0;

 private:
  std::string directory_;
};

TEST_F(LocksTest, TheDirectoryIsLetGoBeforeTheKeyWait) {
  ::unlink(door.file("TALMOR.ANS").c_str());
  testing::makeDirectory(door.file("TALMOR.ANS"));  // reported at step 150
  KeyWaitConsole console(door.directory.path());
  const testing::FixedClock clock("04-01-1993");
  Host host{console, clock, realSystemCalls(), door.directory.path()};
  EXPECT_EQ(generatorRun("MARPLEX DOOR.CFG", host), 255);
  EXPECT_EQ(console.keyWaits, 1);
  EXPECT_TRUE(console.directoryFree);
}

}  // namespace
}  // namespace talmor
