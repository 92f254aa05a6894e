#include "inputs/door_config.h"

#include <gtest/gtest.h>

#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::failureOf;
using testing::readFile;
using testing::writeFile;

class DoorConfigTest : public ::testing::Test {
 protected:
  testing::TempDirectory dir;
  TextFiles files{realSystemCalls(), dir.path()};
};

TEST_F(DoorConfigTest, TheBoardNameIsLineTwoWithoutItsOuterBlanks) {
  const struct {
    std::string bytes;
    std::string boardName;
  } cases[] = {
      {"1\r\nHarbour Light BBS\r\n3\r\n4\r\n5\r\n", "Harbour Light BBS"},
      {"1\r\n  Star Board\t   \r\n3\r\n4\r\n5\r\n", "Star Board\t"},
      {"1\r\n\t Tabbed \r\n3\r\n4\r\n5\r\n", "\t Tabbed"},
      {"1\r\n     \r\n3\r\n4\r\n5\r\n", ""},
      {"1\r\n\r\n3\r\n4\r\n5", ""},  // a fifth line without a line end still counts
      {"1\nUnix Board\n3\n4\n5\n", "Unix Board"},
      {"1\rMac Board\r3\r4\r5\r", "Mac Board"},
      {"1\r\nBoard\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", "Board"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    writeFile(dir / "DOOR.CFG", c.bytes);
    EXPECT_EQ(readDoorConfig(files, "DOOR.CFG").boardName, c.boardName);
    EXPECT_EQ(readFile(dir / "DOOR.CFG"), c.bytes);
  }
}

TEST_F(DoorConfigTest, AShortOrMissingFileFails) {
  const struct {
    std::string bytes;
    std::int16_t number;
  } cases[] = {
      {"1\r\n2\r\n3\r\n4\r\n", failure::InputPastEndOfFile},
      {"1\r\n2\r\n3\r\n4\r\n\x1a"
       "5\r\n",
       failure::InputPastEndOfFile},
      {"", failure::InputPastEndOfFile},
      {"1\r\n" + std::string(32767, 'b') + "\r\n3\r\n4\r\n5\r\n", failure::IllegalFunctionCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    writeFile(dir / "DOOR.CFG", c.bytes);
    EXPECT_EQ(failureOf([&] { readDoorConfig(files, "DOOR.CFG"); }), c.number);
    files.closeAllFiles();
  }
  EXPECT_EQ(failureOf([&] { readDoorConfig(files, "MISSING.CFG"); }), failure::FileNotFound);
  EXPECT_EQ(failureOf([&] { readDoorConfig(files, ""); }), failure::BadFileNameOrNumber);
}

TEST_F(DoorConfigTest, ThePathIsUsedWithItsBlanks) {
  writeFile(dir / " Z.CFG", "1\r\nSpaced\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(readDoorConfig(files, " Z.CFG").boardName, "Spaced");
  EXPECT_EQ(failureOf([&] { readDoorConfig(files, "Z.CFG"); }), failure::FileNotFound);
}

}  // namespace
}  // namespace talmor
