/*
 * Checks the completion rules on names typed in various spellings: what is refused, what is only
 * upper-cased, and what takes the spelling of an entry on disk. The files are made in a scratch
 * directory first, because the result depends on what exists there.
 */
#include "files/paths/path_completion.h"

#include <gtest/gtest.h>

#include "support/failures.h"
#include "support/path_completion_fixture.h"

namespace talmor {
namespace {

using testing::completeAnew;
using testing::failureOf;
using testing::PathCompletion;
using testing::writeFile;

TEST_F(PathCompletion, ARelativeNameNeedsAKnownCurrentDirectory) {
  EXPECT_EQ(failureOf([] { completeAnew("", "DOOR.CFG", false); }), failure::DeviceUnavailable);
  // A leading separator makes the current directory irrelevant, and the lower-case result comes
  // from the look-up in the root.
  EXPECT_EQ(completeAnew("", "/TMP", false), "/tmp");
}

// None of these entries exists, so the results show the upper-casing alone: the byte \xe9 is left
// as it is, and a "*" passes when it is not in the last part.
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
  // The name is sought as TWIN.TXT, which neither file matches exactly, and "T" sorts before "t".
  EXPECT_EQ(complete("twin.txt"), dir / "Twin.txt");    // first in byte order
  EXPECT_EQ(complete("exact.txt"), dir / "EXACT.TXT");  // the exact spelling first
  EXPECT_EQ(complete("sub\\INNER\\file.txt"), dir / "Sub/inner/File.Txt");
  EXPECT_EQ(complete("SUB/./Inner//FILE.TXT"), dir / "Sub/inner/File.Txt");
  EXPECT_EQ(complete("SUB\\INNER\\..\\..\\door.cfg"), dir / "door.cfg");
  EXPECT_EQ(complete("new.txt"), dir / "NEW.TXT");  // a file to be created keeps the spelling
  // MISSING is not found, so the look-up ends there and DOOR.CFG does not take the spelling of the
  // door.cfg one level up.
  EXPECT_EQ(complete("MISSING\\door.cfg"), dir / "MISSING/DOOR.CFG");
  // An absolute name has no parts kept as they are, so the scratch directory's own path is
  // upper-cased and found again part by part.
  EXPECT_EQ(complete(dir.path() + "/Sub/INNER/file.txt"), dir / "Sub/inner/File.Txt");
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
