/*
 * Covers path completion where drive letters do not exist and names differing only in case can lie
 * side by side. One test goes through the names refused and their failure numbers, the other shows
 * which parts of a result are looked up.
 */
#include <gtest/gtest.h>

#include "files/paths/path_completion.h"
#include "support/failures.h"
#include "support/path_completion_fixture.h"

namespace talmor {
namespace {

using testing::completeAnew;
using testing::PathCompletion;
using testing::writeFile;

TEST_F(PathCompletion, RefusesNamesThatCannotBeFiles) {
  const struct {
    std::string name;
    bool wildcards;
    std::int16_t number;
  } cases[] = {
      {"", false, failure::BadFileNameOrNumber},
      {"C:DOOR.CFG", false, failure::DeviceUnavailable},
      {"c:\\doors\\door.cfg", false, failure::DeviceUnavailable},
      {"A\tB.CFG", false, failure::BadFileName},
      {std::string("A\0B", 3), false, failure::BadFileName},
      {"DOOR\x1b.CFG", false, failure::BadFileName},
      {"*.CFG", false, failure::BadFileName},
      {"SUB\\DOOR?.CFG", false, failure::BadFileName},
      {"/..", false, failure::BadFileName},
      {"/a/../../b", false, failure::BadFileName},
      {std::string(300, 'N'), false,
       failure::BadFileName},  // longer than the system allows for one name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.name, c.wildcards), c.number);
  }
}

// The upper-case DOOR is there to catch a look-up of the current directory, which must stay
// "door". Once ".." has removed that part, "Door" comes from the name and finds DOOR, where no
// x.cfg exists, so X.CFG stays upper-case.
TEST_F(PathCompletion, TakesTheCurrentDirectoryAsItIs) {
  testing::makeDirectory(dir / "door");
  testing::makeDirectory(dir / "DOOR");
  writeFile(dir / "door/x.cfg", "");
  EXPECT_EQ(completeAnew(dir / "door", "X.CFG", false), dir / "door/x.cfg");
  EXPECT_EQ(completeAnew(dir / "door", "..\\Door\\x.cfg", false), dir / "DOOR/X.CFG");
  EXPECT_EQ(completeAnew(dir / "door", "..\\..", false), directoryOf(dir.path()));
}

}  // namespace
}  // namespace talmor
