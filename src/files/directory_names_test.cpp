#include "files/directory_names.h"

#include <gtest/gtest.h>

#include "support/failures.h"
#include "support/faulty_system_calls.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::Call;
using testing::failureOf;
using testing::FaultySystemCalls;
using testing::TempDirectory;
using testing::writeFile;
using Names = std::vector<std::string>;

class DirectoryNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"door.cfg", "Twin.txt", "twin.txt", "EXACT.TXT"}) {
      writeFile(dir / name, "");
    }
  }
  TempDirectory dir;
  FaultySystemCalls calls;
  DirectoryNames names{calls};
};

// Before the directory is read, a name found as spelt is asked of the system once; a name
// missing as spelt reads the directory, whose names then answer every later lookup there.
TEST_F(DirectoryNamesTest, ADirectoryIsReadOnceForAllItsLookups) {
  EXPECT_EQ(names.entryFor(dir.path(), "EXACT.TXT"), "EXACT.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "EXACT.TXT"), "EXACT.TXT");
  EXPECT_EQ(calls.calls, (std::vector<Call>{Call::Lstat}));

  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), "door.cfg");
  EXPECT_EQ(names.entryFor(dir.path(), "TWIN.TXT"), "Twin.txt");  // the first in byte order
  EXPECT_EQ(names.entryFor(dir.path(), "EXACT.TXT"), "EXACT.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "NEW.TXT"), std::nullopt);
  EXPECT_EQ(calls.calls, (std::vector<Call>{Call::Lstat, Call::Lstat, Call::List}));
  EXPECT_EQ(failureOf([&] { names.entryFor(dir.path(), std::string(300, 'N')); }),
            failure::BadFileName);
}

// What the run says it created or removed, the names know at once; a removed name keeps its
// place as an empty text.
#ifndef _WIN32  // POSIX names, dot files and directories; see the README
TEST_F(DirectoryNamesTest, TheRunsOwnChangesKeepTheNamesTrue) {
  ASSERT_NE(names.names(dir.path()), nullptr);
  names.created(dir / "NEW.TXT");
  names.removed(dir / "Twin.txt");
  EXPECT_EQ(names.entryFor(dir.path(), "new.txt"), "NEW.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "TWIN.TXT"), "twin.txt");
  const Names* listed = names.names(dir.path());
  const auto door = std::find(listed->begin(), listed->end(), "door.cfg") - listed->begin();
  names.removedAt(dir.path(), static_cast<std::size_t>(door));
  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), std::nullopt);
  Names known(listed->begin(), listed->end());
  std::sort(known.begin(), known.end());
  EXPECT_EQ(known, (Names{"", "", "EXACT.TXT", "NEW.TXT", "twin.txt"}));
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::List), 1);
}
#endif

// A name created or removed before the directory is read is remembered as spelt, or forgotten.
TEST_F(DirectoryNamesTest, ChangesBeforeTheDirectoryIsRead) {
  names.created(dir / "NEW.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "NEW.TXT"), "NEW.TXT");
  EXPECT_TRUE(calls.calls.empty());
  names.removed(dir / "NEW.TXT");
  EXPECT_EQ(names.entryFor(dir.path(), "NEW.TXT"), std::nullopt);
  EXPECT_EQ(calls.calls, (std::vector<Call>{Call::Lstat, Call::List}));
}

TEST_F(DirectoryNamesTest, ADirectoryThatCannotBeReadAnswersNothing) {
  calls.failCall(1, EACCES, Call::List);
  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), std::nullopt);
  EXPECT_EQ(names.entryFor(dir.path(), "DOOR.CFG"), "door.cfg");  // read on the next lookup
}

}  // namespace
}  // namespace talmor
