// The run's log on a POSIX host: its way is walked as the door's owner would walk it, and only
// a regular file is a log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/forwarding_system_calls.h"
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
       "shared/talmor.log in DIR: its way leads through the directory DIR/shared, which group "
       "or others can write"},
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
    for (auto at = reason.find("DIR"); at != std::string::npos; at = reason.find("DIR")) {
      reason.replace(at, 3, door.shownDirectory());
    }
    EXPECT_EQ(result.reasons, "talmor: the log is not written: cannot append to " + reason + "\n");
    EXPECT_FALSE(testing::exists(door.file("shared/talmor.log")));
  }
}

// The real calls, with the log's regular file swapped for a FIFO that a reader holds just
// before the run opens it, after it was looked at.
class FifoSwappedIn final : public testing::ForwardingSystemCalls {
 public:
  explicit FifoSwappedIn(std::string path)
      : ForwardingSystemCalls(realSystemCalls()), path_(std::move(path)) {}
  ~FifoSwappedIn() override {
    if (reader_ >= 0) ::close(reader_);
  }
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    if (name == "talmor.log" && reader_ < 0) {
      ::unlink(path_.c_str());
      if (::mkfifo(path_.c_str(), 0644) == 0)
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    }
    return ForwardingSystemCalls::openAt(directory, name, flags, permissions);
  }
  bool swapped() const { return reader_ >= 0; }

 private:
  std::string path_;
  int reader_ = -1;
};

// A FIFO put in place of the log between the look at it and its open neither holds up the run
// nor takes its lines: what was opened is judged.
TEST(RunLogPosix, AFifoSwappedInBeforeTheOpenIsRefusedWithoutWaiting) {
  RunHarness door;
  door.writeExampleDoor();
  writeFile(door.file("talmor.log"), "");
  FifoSwappedIn calls(door.file("talmor.log"));
  const auto result =
      door.runCommand({"--log=talmor.log", "MARPLEX", "DOOR.CFG"}, "04-01-1993", calls);
  ASSERT_TRUE(calls.swapped());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "talmor: the log is not written: cannot append to talmor.log in " +
                                door.shownDirectory() + ": it is not a regular file\n");
}

}  // namespace
}  // namespace talmor
