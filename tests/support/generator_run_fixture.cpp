#include "support/generator_run_fixture.h"

#include <string>
#include <vector>

namespace talmor::testing {

void GeneratorRunTest::SetUp() {
  door.writeExampleDoor();
  writeFile(door.file("A.USR"), "user");
}

void GeneratorRunTest::expectUntouched() {
  EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"A.USR", "DOOR.CFG", "MARPLEX.SCO"}));
  EXPECT_EQ(readFile(door.file("A.USR")), "user");
}

}  // namespace talmor::testing
