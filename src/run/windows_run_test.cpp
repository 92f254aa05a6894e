// Whole runs in a door directory whose files carry Windows' own attributes: hidden and system
// files beside the data files are neither deleted nor named, a read-only one stops its pattern,
// and a directory among the matches is left.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

void addAttributes(const std::string& path, DWORD attributes) {
  const std::wstring host = testing::hostPath(path).wstring();
  ASSERT_TRUE(::SetFileAttributesW(host.c_str(), ::GetFileAttributesW(host.c_str()) | attributes));
}

// The worked example's door with data files of every kind of attribute.
void writeAttributedDoor(RunHarness& door) {
  door.writeExampleDoor();
  for (const char* name : {"A.USR", "HIDDEN.USR", "SYSTEM.USR", "RO.USR", "Z.USR", "GAME.INX"}) {
    writeFile(door.file(name), name);
  }
  addAttributes(door.file("HIDDEN.USR"), FILE_ATTRIBUTE_HIDDEN);
  addAttributes(door.file("SYSTEM.USR"), FILE_ATTRIBUTE_SYSTEM);
  addAttributes(door.file("A.USR"), FILE_ATTRIBUTE_ARCHIVE);
  testing::setMode(door.file("RO.USR"), 0444);
  testing::makeDirectory(door.file("OLD.SAV"));
}

TEST(WindowsRun, HiddenAndSystemFilesAreNeitherDeletedNorNamed) {
  RunHarness door;
  writeAttributedDoor(door);
  door.writeLockFile();  // a door that has had runs: the dry run takes its lock shared

  const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(dry.status, 0);
  const auto listing = dry.console.find("Delete, in this order:\r\n");
  ASSERT_NE(listing, std::string::npos) << dry.console;
  EXPECT_EQ(dry.console.substr(listing),
            "Delete, in this order:\r\n"
            "  A.USR\r\n"
            "  MARPLEX.SCO\r\n"
            "  GAME.INX\r\n"
            "Leave:\r\n"
            "  DOOR.CFG: not a data file\r\n"
            "  OLD.SAV: not a regular file\r\n"
            "  RO.USR: read-only, which stops *.USR\r\n"
            "  TALMOR.ANS: a bulletin\r\n"
            "  TALMOR.ASC: a bulletin\r\n"
            "  Z.USR: after RO.USR, which stops *.USR\r\n"
            "Record the month 1993-03 as handled in .MARPLEX.MONTH.\r\n");
  EXPECT_EQ(dry.reasons,
            "talmor: RO.USR would not be deleted: read-only\n"
            "talmor: Z.USR would not be deleted: it comes after RO.USR\n");

  const auto run = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, testing::completeRunConsole());
  EXPECT_EQ(run.reasons,
            "talmor: RO.USR was not deleted: read-only\n"
            "talmor: Z.USR was not deleted: it comes after RO.USR\n");
  EXPECT_EQ(door.directory.names(),
            (Names{".MARPLEX.MONTH", "DOOR.CFG", "HIDDEN.USR", "OLD.SAV", "RO.USR", "SYSTEM.USR",
                   "TALMOR.ANS", "TALMOR.ASC", "Z.USR"}));
  for (const char* name : {"HIDDEN.USR", "SYSTEM.USR", "RO.USR", "Z.USR"}) {
    EXPECT_EQ(readFile(door.file(name)), name);
  }
}

}  // namespace
}  // namespace talmor
