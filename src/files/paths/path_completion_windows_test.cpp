// Path completion on Windows: drives and shares are roots that ".." cannot climb above, and a
// name with a drive letter is looked for on that drive.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/failure_policy.h"
#include "base/run_error.h"
#include "files/paths/directory_names.h"
#include "files/paths/path_completion.h"
#include "host/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::failureOf;
using testing::TempDirectory;
using testing::writeFile;

TEST(WindowsPathCompletion, DotDotStopsAtADriveOrAShare) {
  const struct {
    const char* current;
    const char* name;
    const char* completed;  // empty: "Bad file name"
  } names[] = {
      {"//talmor-no-such-server/doors/marplex", "..\\ZENDAL\\DOOR.CFG",
       "//talmor-no-such-server/doors/ZENDAL/DOOR.CFG"},
      {"//talmor-no-such-server/doors/marplex", "DOOR.CFG",
       "//talmor-no-such-server/doors/marplex/DOOR.CFG"},
      {"//talmor-no-such-server/doors/marplex", "..\\..\\DOOR.CFG", ""},
      {"/Q:/DOORS", "..\\DOOR.CFG", "/Q:/DOOR.CFG"},
      {"/Q:/DOORS", "..\\..\\DOOR.CFG", ""},
  };
  DirectoryNames directories(realSystemCalls());
  for (const auto& n : names) {
    SCOPED_TRACE(std::string(n.current) + " " + n.name);
    try {
      EXPECT_EQ(completePath(directories, n.current, n.name, false), n.completed);
    } catch (const RunError& error) {
      EXPECT_STREQ(n.completed, "");
      EXPECT_EQ(error.number, failure::BadFileName);
    }
  }
}

// A name with a drive letter is found on that drive: from its root, or from the drive's
// current directory, which is the run's own when the run is on that drive.
TEST(WindowsPathCompletion, ANameWithADriveIsFoundOnThatDrive) {
  TempDirectory dir;
  SystemCalls& system = realSystemCalls();
  writeFile(dir / "DOOR.CFG", "x");
  const std::string drive = dir.path().substr(1, 2);          // "C:"
  const std::string below = shownPath(dir.path()).substr(2);  // its path on the drive
  const std::string elsewhere = drive[0] == 'Q' ? "/R:/DOORS" : "/Q:/DOORS";
  DirectoryNames names(system);
  EXPECT_EQ(completePath(names, elsewhere, drive + below + "\\door.cfg", false), dir / "DOOR.CFG");
  EXPECT_EQ(completePath(names, dir.path(), drive + "door.cfg", false), dir / "DOOR.CFG");
  const std::optional<std::string> current = driveDirectory(drive[0]);
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->substr(0, 3), "/" + drive);
  EXPECT_EQ(completePath(names, elsewhere, drive + "DOOR.CFG", false), *current + "/DOOR.CFG");

  const std::string missing = testing::missingDrive();
  ASSERT_FALSE(driveDirectory(missing[0]).has_value());
  EXPECT_EQ(failureOf([&] { completePath(names, dir.path(), missing + "\\X", false); }),
            failure::DeviceUnavailable);
  EXPECT_EQ(failureOf([&] { completePath(names, dir.path(), drive, false); }),
            failure::BadFileName);
}

}  // namespace
}  // namespace talmor
