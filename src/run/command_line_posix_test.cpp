// The directory option: a run in a directory named by a POSIX path, and the directories a run
// cannot enter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/system_calls.h"
#include "support/command_line_fixture.h"
#include "support/faulty_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::CommandLineRun;
using testing::writeFile;
using Arguments = std::vector<std::string>;

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(testing::hostPath(directory))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Puts the process's current directory back, which -C changes.
class KeepCurrentDirectory {
 public:
  KeepCurrentDirectory() : saved_(currentWorkingDirectory()) {}
  ~KeepCurrentDirectory() {
    std::error_code error;
    std::filesystem::current_path(testing::hostPath(saved_), error);
    if (error) ADD_FAILURE() << "cannot go back to " << saved_;
  }

 private:
  std::string saved_;
};

TEST_F(CommandLineRun, DirectoryOptionRunsInThatDirectory) {
  const KeepCurrentDirectory keep;
  testing::makeDirectory(door.file("game"));
  testing::renameFile(door.file("DOOR.CFG"), door.file("game/DOOR.CFG"));
  for (const Arguments& arguments :
       {Arguments{"-C", "game", "marplex", "door.cfg"},
        Arguments{"--directory=" + door.file("game"), "marplex", "door.cfg"}}) {
    SCOPED_TRACE(arguments[1]);
    writeFile(door.file("game/MARPLEX.SCO"), "Anna Maria de la Cruz,875,12\r\n");
    const auto result = door.runCommand(arguments, "04-01-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    EXPECT_EQ(namesIn(door.file("game")),
              (std::vector<std::string>{".MARPLEX.MONTH", ".TALMOR.LCK", "DOOR.CFG", "TALMOR.ANS",
                                      "TALMOR.ASC"}));
    EXPECT_EQ(currentWorkingDirectory(), door.file("game"));
  }
  // The directory the run was started in is not touched.
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"A.USR", "MARPLEX.SCO", "game"}));
}

TEST_F(CommandLineRun, ADirectoryThatCannotBeEnteredIsPathNotFoundWithNoStep) {
  const KeepCurrentDirectory keep;
  const struct {
    const char* what;
    std::string directory;
    std::string reason;
  } cases[] = {
      {"missing", door.file("nosuch"),
       "cannot enter the directory " + door.file("nosuch") + ": there is no such directory"},
      {"missing, relative", "nosuch",
       "cannot enter the directory nosuch in " + door.directory.path() +
           ": there is no such directory"},
      {"a file", door.file("DOOR.CFG"),
       "cannot enter the directory " + door.file("DOOR.CFG") +
           ": a part of its path is not a directory"},
      {"empty", "",
       "cannot enter the directory '' in " + door.directory.path() +
           ": there is no such directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = door.runCommand({"-C", c.directory, "marplex", "door.cfg"}, "04-01-1993");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.console.substr(0, testing::bannerBytes().size() + 39),
              testing::bannerBytes() + "\r\nPath not found in module TALMOR   at ");
    EXPECT_EQ(result.diagnostics.substr(0, 38), "Path not found in module TALMOR   at a");
    EXPECT_EQ(result.reasons, "talmor: " + c.reason + "\n");
  }
  testing::FaultySystemCalls refusing;
  refusing.failCall(1, EACCES, testing::Call::Chdir);
  const auto refused =
      door.runCommand({"-C", door.directory.path(), "marplex", "door.cfg"}, "04-01-1993", refusing);
  EXPECT_TRUE(refusing.faultHit);
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.diagnostics.substr(0, 18), "Path not found in ");
  EXPECT_EQ(refused.reasons,
            "talmor: cannot enter the directory " + door.directory.path() + ": access refused\n");
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
}

}  // namespace
}  // namespace talmor
