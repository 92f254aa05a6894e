// The web page's path given, walked as every path outside the door directory is.
#include <gtest/gtest.h>

#include "support/run_harness.h"
#include "support/temp_directory.h"
#include "support/web_page_door.h"

namespace talmor {
namespace {

using testing::exists;

// A directory that others could write leads nowhere a run writes: another user could put a
// link of theirs in the page's place between the walk and the rename.
TEST(WebPageRunPosix, APageInADirectoryOthersCanWriteIsNotWritten) {
  testing::RunHarness door;
  testing::writeWebPageDoor(door);
  testing::TempDirectory web;
  testing::makeDirectory(web / "open");
  testing::setMode(web / "open", 0777);
  const auto result =
      door.runCommand({"--html=" + (web / "open/hof.htm"), "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "talmor: cannot write " + (web / "open/hof.htm") +
                                ": its way leads through the directory " + (web / "open") +
                                ", which group or others can write; the web page may be out of "
                                "date; the bulletins and the run's outcome are not affected\n");
  EXPECT_FALSE(exists(web / "open/hof.htm"));
  EXPECT_EQ(testing::readFile(door.file("TALMOR.ANS")), testing::redrawnBulletinAfterMarch);
}

}  // namespace
}  // namespace talmor
