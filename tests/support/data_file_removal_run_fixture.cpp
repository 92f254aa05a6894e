#include "support/data_file_removal_run_fixture.h"

namespace talmor::testing {

void DataFileRemoval::SetUp() {
  door.writeExampleDoor();
  writeFile(door.file("TALMOR.ASC"), "");
  writeFile(door.file("TALMOR.ANS"), "");
}

RunResult DataFileRemoval::run() { return door.run("MARPLEX DOOR.CFG", "04-01-1993"); }

}  // namespace talmor::testing
