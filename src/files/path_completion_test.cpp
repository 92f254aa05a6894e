#include "files/path_completion.h"

#include <gtest/gtest.h>

#include "files/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::failureOf;
using testing::TempDirectory;
using testing::writeFile;

class PathCompletion : public ::testing::Test {
 protected:
  std::string complete(const std::string& name, bool wildcards = false) {
    return completePath(realSystemCalls(), dir.path(), name, wildcards);
  }
  std::int16_t failure(const std::string& name, bool wildcards = false,
                       const std::string& current = "") {
    return failureOf([&] {
      completePath(realSystemCalls(), current.empty() ? dir.path() : current, name, wildcards);
    });
  }
  TempDirectory dir;
};

TEST_F(PathCompletion, RefusesNamesThatCannotBeFiles) {
  const struct {
    std::string name;
    bool wildcards;
    std::int16_t number;
  } cases[] = {
      {"", false, 52},
      {"C:DOOR.CFG", false, 68},
      {"c:\\doors\\door.cfg", false, 68},
      {"A\tB.CFG", false, 64},
      {std::string("A\0B", 3), false, 64},
      {"DOOR\x1b.CFG", false, 64},
      {"*.CFG", false, 64},
      {"SUB\\DOOR?.CFG", false, 64},
      {"/..", false, 64},
      {"/a/../../b", false, 64},
      {std::string(300, 'N'), false, 64},  // longer than the system allows for one name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.name, c.wildcards), c.number);
  }
}

TEST_F(PathCompletion, ARelativeNameNeedsAKnownCurrentDirectory) {
  EXPECT_EQ(failureOf([] { completePath(realSystemCalls(), "", "DOOR.CFG", false); }), 68);
  EXPECT_EQ(completePath(realSystemCalls(), "", "/TMP", false), "/tmp");
}

TEST_F(PathCompletion, KeepsNamesThatDosWouldHaveRefusedOrShortened) {
  for (const std::string name : {"A+B;C=D,E.[X]", "door.configuration", "BULLETINS", " A.CFG ",
                                 "A.B.C", ".bbs", "\xe9T\xe9.CFG", "*X\\Y"}) {
    SCOPED_TRACE(name);
    std::string expected;
    for (const char c : name) {
      expected += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : (c == '\\' ? '/' : c);
    }
    EXPECT_EQ(complete(name), dir.path() + "/" + expected);
  }
  EXPECT_EQ(complete("*.USR", true), dir.path() + "/*.USR");
}

TEST_F(PathCompletion, FindsEntriesWithoutRegardToCase) {
  writeFile(dir / "door.cfg", "");
  writeFile(dir / "Twin.txt", "");
  writeFile(dir / "twin.txt", "");
  writeFile(dir / "EXACT.TXT", "");
  writeFile(dir / "exact.txt", "");
  testing::makeDirectory(dir / "Sub/inner");
  writeFile(dir / "Sub/inner/File.Txt", "");

  EXPECT_EQ(complete("DOOR.CFG"), dir / "door.cfg");
  EXPECT_EQ(complete("door.cfg"), dir / "door.cfg");
  EXPECT_EQ(complete("twin.txt"), dir / "Twin.txt");    // first in byte order
  EXPECT_EQ(complete("exact.txt"), dir / "EXACT.TXT");  // the exact spelling first
  EXPECT_EQ(complete("sub\\INNER\\file.txt"), dir / "Sub/inner/File.Txt");
  EXPECT_EQ(complete("SUB/./Inner//FILE.TXT"), dir / "Sub/inner/File.Txt");
  EXPECT_EQ(complete("SUB\\INNER\\..\\..\\door.cfg"), dir / "door.cfg");
  EXPECT_EQ(complete("new.txt"), dir / "NEW.TXT");  // a file to be created keeps the spelling
  EXPECT_EQ(complete("MISSING\\door.cfg"), dir / "MISSING/DOOR.CFG");
  EXPECT_EQ(complete(dir.path() + "/Sub/INNER/file.txt"), dir / "Sub/inner/File.Txt");
}

TEST_F(PathCompletion, TakesTheCurrentDirectoryAsItIs) {
  testing::makeDirectory(dir / "door");
  testing::makeDirectory(dir / "DOOR");
  writeFile(dir / "door/x.cfg", "");
  EXPECT_EQ(completePath(realSystemCalls(), dir / "door", "X.CFG", false), dir / "door/x.cfg");
  EXPECT_EQ(completePath(realSystemCalls(), dir / "door", "..\\Door\\x.cfg", false),
            dir / "DOOR/X.CFG");
  EXPECT_EQ(completePath(realSystemCalls(), dir / "door", "..\\..", false),
            directoryOf(dir.path()));
}

TEST(PathParts, SplitAbsolutePaths) {
  EXPECT_EQ(directoryOf("/a/b/C.TXT"), "/a/b");
  EXPECT_EQ(directoryOf("/C.TXT"), "/");
  EXPECT_EQ(lastPartOf("/a/b/C.TXT"), "C.TXT");
  EXPECT_TRUE(sameNameIgnoringCase("Talmor.Asc", "TALMOR.ASC"));
  EXPECT_FALSE(sameNameIgnoringCase("\xe9", "\xc9"));  // only the letters a to z fold
  EXPECT_FALSE(sameNameIgnoringCase("TALMOR.ASC", "TALMOR.AS"));
}

}  // namespace
}  // namespace talmor
