#include "support/command_line_fixture.h"

namespace talmor::testing {

void CommandLineRun::SetUp() {
  door.writeExampleDoor();
  writeFile(door.file("A.USR"), "user");
}

}  // namespace talmor::testing
