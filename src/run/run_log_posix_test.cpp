// The run's log on a POSIX host: its way is walked as the door's owner would walk it, and only
// a regular file is a log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::RunHarness;
using testing::writeFile;

TEST(RunLogPosix, ALogOnAWayAnotherUserCouldChangeOrNoRegularFileIsRefused) {
  const struct {
    const char* what;
    const char* log;
    const char* reason;
  } cases[] = {
      {"a directory anybody may write", "shared/talmor.log",
       "shared/talmor.log in DIR: its way leads through a link or directory that another user "
       "could change"},
      {"a FIFO", "talmor.log", "talmor.log in DIR: it is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness door;
    door.writeExampleDoor();
    if (std::string(c.what) == "a FIFO") {
      ASSERT_EQ(::mkfifo(door.file("talmor.log").c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::mkdir(door.file("shared").c_str(), 0777), 0);
      ASSERT_EQ(::chmod(door.file("shared").c_str(), 0777), 0);  // whatever the umask
    }
    const auto result =
        door.runCommand({std::string("--log=") + c.log, "MARPLEX", "DOOR.CFG"}, "04-02-1993");
    EXPECT_EQ(result.status, 0);
    std::string reason = c.reason;
    reason.replace(reason.find("DIR"), 3, door.shownDirectory());
    EXPECT_EQ(result.reasons, "talmor: the log is not written: cannot append to " + reason + "\n");
    EXPECT_FALSE(testing::exists(door.file("shared/talmor.log")));
  }
}

}  // namespace
}  // namespace talmor
