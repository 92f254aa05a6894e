// A whole run's calls on the door directory, in a directory of POSIX names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "support/failing_allocations.h"
#include "support/faulty_system_calls.h"
#include "support/forwarding_system_calls.h"
#include "support/generator_run_fixture.h"
#include "support/record_token.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::GeneratorRunTest;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

// A run reads the door directory at most once: its names answer the lookups of names not
// spelt as on disk and give the reset its matches. The probe and the append of the plain
// bulletin share one lookup.
TEST_F(GeneratorRunTest, TheDoorDirectoryIsReadOncePerRun) {
  const struct {
    const char* what;
    const char* config;
    const char* plain;
    // The probe's lstat and open and the append's, after one lookup by lstat or not: each a
    // call on the name in the door directory.
    long plainNameCalls;
  } cases[] = {{"names as spelt", "DOOR.CFG", "TALMOR.ASC", 5},
               {"names in lower case", "door.cfg", "talmor.asc", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    testing::renameFile(fresh.file("DOOR.CFG"), fresh.file(c.config));
    writeFile(fresh.file(c.plain), "OLD\r\n");
    for (const char* name : {"A.USR", "B.INX", "NOTES.TXT"}) writeFile(fresh.file(name), "");
    testing::FaultySystemCalls calls;
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    Names left{".MARPLEX.MONTH", c.config, "NOTES.TXT", "TALMOR.ANS", c.plain};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(fresh.directory.names(), left);
    EXPECT_EQ(readFile(fresh.file(c.plain)).substr(0, 5), "OLD\r\n");
    EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), testing::Call::List), 1);
    EXPECT_EQ(std::count(calls.paths.begin(), calls.paths.end(), c.plain), c.plainNameCalls);
  }
}

// The real system calls, noting the mode each file has as it is created, by its name.
class CreatedModes final : public testing::ForwardingSystemCalls {
 public:
  CreatedModes() : ForwardingSystemCalls(realSystemCalls()) {}
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override {
    return noted(ForwardingSystemCalls::open(path, flags, permissions), flags,
                 path.substr(path.rfind('/') + 1));
  }
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    return noted(ForwardingSystemCalls::openAt(directory, name, flags, permissions), flags, name);
  }
  std::map<std::string, std::uint32_t> modes;

 private:
  int noted(int fd, unsigned flags, const std::string& name) {
    FileStatus info;
    if (fd >= 0 && (flags & open_flag::create) != 0 && fstat(fd, info) == 0) {
      modes[name] = info.permissions;
    }
    return fd;
  }
};

// Under umask 000 no file the run creates is writable by group or others: the bulletins and
// the record of the month are 0644, the rollback journal 0600.
TEST_F(GeneratorRunTest, FilesARunCreatesAreNeverWritableByOthersWhateverTheUmask) {
  RunHarness fresh;
  fresh.writeExampleDoor();
  writeFile(fresh.file("A.USR"), "");
  CreatedModes calls;
  const mode_t mask = ::umask(0);
  const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  ::umask(mask);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "");
  for (const auto& [name, mode] : calls.modes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mode & 022u, 0u);
  }
  const struct {
    const char* name;
    std::uint32_t mode;
  } created[] = {{"TALMOR.ASC", 0644},
                 {"TALMOR.ANS", 0644},
                 {".MARPLEX.MONTH.new", 0644},  // renamed over the record
                 {".TALMOR.JNL", 0600}};
  for (const auto& c : created) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(calls.modes.count(c.name), 1u);
    EXPECT_EQ(calls.modes.at(c.name), c.mode);
  }
  for (const char* name : {"TALMOR.ASC", "TALMOR.ANS", ".MARPLEX.MONTH"}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.file(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
  }
}

// The real system calls, with memory running out at the first deletion of one name or, with
// `atLookUp`, at the first look at it.
class MemoryRunsOut final : public testing::ForwardingSystemCalls {
 public:
  MemoryRunsOut(std::string name, bool atLookUp)
      : ForwardingSystemCalls(realSystemCalls()), name_(std::move(name)), atLookUp_(atLookUp) {}
  int unlinkAt(int directory, const std::string& name) override {
    if (!atLookUp_) runOutFor(name);
    return ForwardingSystemCalls::unlinkAt(directory, name);
  }
  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override {
    if (atLookUp_) runOutFor(name);  // only the reset looks at a data file
    return ForwardingSystemCalls::statAt(directory, name, followLink, info);
  }

 private:
  void runOutFor(const std::string& name) {
    if (name == name_ && !thrown_) {
      thrown_ = true;
      throw std::bad_alloc();
    }
  }
  std::string name_;
  bool atLookUp_;
  bool thrown_ = false;
};

// Memory that runs out while data files are deleted ends that pattern as a failed deletion
// does: the run goes on with the next pattern, records the month and ends with status 0.
TEST_F(GeneratorRunTest, MemoryRunningOutInTheResetIsAbsorbedByItsStep) {
  const struct {
    const char* what;
    bool atLookUp;
    std::string reasons;
  } cases[] = {
      {"at the deletion of A.USR", false,
       "talmor: A.USR was not deleted: out of memory\n"
       "talmor: B.USR was not deleted: it comes after A.USR\n"},
      {"at the look at A.USR", true,
       "talmor: A.USR was not deleted: out of memory\n"
       "talmor: B.USR was not deleted: it comes after A.USR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    for (const char* name : {"A.USR", "B.USR", "A.INX", "A.SAV", "NOTES.TXT"}) {
      writeFile(fresh.file(name), name);
    }
    MemoryRunsOut calls("A.USR", c.atLookUp);
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(result.reasons, c.reasons);
    EXPECT_EQ(fresh.directory.names(), (Names{".MARPLEX.MONTH", "A.USR", "B.USR", "DOOR.CFG",
                                              "NOTES.TXT", "TALMOR.ANS", "TALMOR.ASC"}));
    EXPECT_EQ(testing::readRecord(fresh.file(".MARPLEX.MONTH")), "MARPLEX 1993-03 handled TOKEN\n");
  }
}

// The real system calls; the directory's sync after the reset ends the allocations' failure.
class SyncEndsTheFailure final : public testing::ForwardingSystemCalls {
 public:
  SyncEndsTheFailure() : ForwardingSystemCalls(realSystemCalls()) {}
  int fsync(int fd) override {
    testing::stopFailingAllocations();
    return ForwardingSystemCalls::fsync(fd);
  }
};

// Each allocation from the reset's line to its end fails in turn: the step of the pattern it
// fails in absorbs it and names every file that pattern left, the first for memory running
// out; the run ends with status 0 and records the month, as after any failure the reset
// absorbs.
TEST_F(GeneratorRunTest, EveryAllocationOfTheResetIsAbsorbedByAStepThatNamesWhatItLeft) {
  const std::string line = ">> Removing old files\r\n";
  const Names patterns[] = {{"A.USR", "B.USR"}, {"MARPLEX.SCO"}, {"A.INX"}, {"A.SAV"}};
  std::size_t failures = 0;
  for (std::size_t count = 0;; ++count) {
    SCOPED_TRACE("allocation " + std::to_string(count) + " after the line fails");
    RunHarness fresh;
    fresh.writeExampleDoor();
    for (const char* name : {"A.USR", "B.USR", "A.INX", "A.SAV", "NOTES.TXT"}) {
      writeFile(fresh.file(name), name);
    }
    SyncEndsTheFailure calls;
    testing::HostSetting setting{.system = &calls};
    setting.outputWritten = [&](const std::string& output) {
      if (output.ends_with(line)) testing::failAllocationAfter(count);
    };
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", setting);
    testing::stopFailingAllocations();
    const bool failed = testing::allocationFailed();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(testing::readRecord(fresh.file(".MARPLEX.MONTH")), "MARPLEX 1993-03 handled TOKEN\n");
    // What is left of each pattern is said: the first file for memory running out.
    Names left{".MARPLEX.MONTH", "DOOR.CFG", "NOTES.TXT", "TALMOR.ANS", "TALMOR.ASC"};
    std::string reasons;
    for (const Names& matches : patterns) {
      std::string first;
      for (const std::string& name : matches) {
        if (!testing::exists(fresh.file(name))) continue;
        left.push_back(name);
        reasons += "talmor: " + name + " was not deleted: " +
                   (first.empty() ? "out of memory" : "it comes after " + first) + "\n";
        if (first.empty()) first = name;
      }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(fresh.directory.names(), left);
    EXPECT_EQ(result.reasons, reasons);
    if (!failed) {
      EXPECT_EQ(result.reasons, "");
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 0u);  // the failure was made where the reset allocates
}

}  // namespace
}  // namespace talmor
