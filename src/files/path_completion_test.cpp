#include "files/path_completion.h"

#include <gtest/gtest.h>

#include "files/directory_names.h"
#include "files/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::failureOf;
using testing::TempDirectory;
using testing::writeFile;

// Each completion with names read afresh, as the first lookup of a run finds them.
std::string completeAnew(const std::string& current, std::string_view name, bool wildcards) {
  DirectoryNames names(realSystemCalls());
  return completePath(names, current, name, wildcards);
}

class PathCompletion : public ::testing::Test {
 protected:
  std::string complete(const std::string& name, bool wildcards = false) {
    return completeAnew(dir.path(), name, wildcards);
  }
  std::int16_t failure(const std::string& name, bool wildcards = false,
                       const std::string& current = "") {
    return failureOf(
        [&] { completeAnew(current.empty() ? dir.path() : current, name, wildcards); });
  }
  TempDirectory dir;
};

#ifndef _WIN32  // POSIX names, dot files and directories; see the README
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
#endif

TEST_F(PathCompletion, ARelativeNameNeedsAKnownCurrentDirectory) {
  EXPECT_EQ(failureOf([] { completeAnew("", "DOOR.CFG", false); }), failure::DeviceUnavailable);
  EXPECT_EQ(completeAnew("", "/TMP", false), "/tmp");
}

TEST_F(PathCompletion, KeepsNamesThatDosWouldHaveRefusedOrShortened) {
  const struct {
    std::string name;
    std::string completed;  // below the scratch directory
  } cases[] = {
      {"A+B;C=D,E.[X]", "A+B;C=D,E.[X]"},
      {"door.configuration", "DOOR.CONFIGURATION"},
      {"BULLETINS", "BULLETINS"},
      {" A.CFG ", " A.CFG "},
      {"A.B.C", "A.B.C"},
      {".bbs", ".BBS"},
      {"\xe9t\xe9.cfg", "\xe9T\xe9.CFG"},
      {"*x\\y", "*X/Y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete(c.name), dir.path() + "/" + c.completed);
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

#ifndef _WIN32  // POSIX names, dot files and directories; see the README
TEST_F(PathCompletion, TakesTheCurrentDirectoryAsItIs) {
  testing::makeDirectory(dir / "door");
  testing::makeDirectory(dir / "DOOR");
  writeFile(dir / "door/x.cfg", "");
  EXPECT_EQ(completeAnew(dir / "door", "X.CFG", false), dir / "door/x.cfg");
  EXPECT_EQ(completeAnew(dir / "door", "..\\Door\\x.cfg", false), dir / "DOOR/X.CFG");
  EXPECT_EQ(completeAnew(dir / "door", "..\\..", false), directoryOf(dir.path()));
}
#endif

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
