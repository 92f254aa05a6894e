#include "files/file_deletion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "files/system_calls.h"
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

// The split is at the last dot: "x.y.USR" gives "x.y" and "USR" and matches, while "A.USR.BAK"
// gives the extension "BAK" and does not. "USR" has no dot and ".USR" nothing in front of it, so
// neither matches although "*" takes any run.
TEST(MatchesPattern, TakesTheExtensionAfterTheLastDot) {
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"A.USR", true},      {"a.usr", true}, {"Player One.Usr", true}, {"x.y.USR", true},
      {"USR", false},       {".USR", false}, {"A.USRX", false},        {"A.US", false},
      {"A.USR.BAK", false}, {"A.", false},   {"\xe9.USR", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchesPattern(c.name, "*.USR"), c.matches);
  }
  // "?" stands for exactly one character: "A?" takes "AB" but not "ABC", while "T*" takes the rest
  // of "TXT".
  EXPECT_TRUE(matchesPattern("AB.TXT", "A?.T*"));
  EXPECT_FALSE(matchesPattern("ABC.TXT", "A?.T*"));
}

class FileDeletion : public ::testing::Test {
 protected:
  TempDirectory dir;
  PatternDeletion realDeletion() { return PatternDeletion(realSystemCalls(), dir.path()); }
};

TEST_F(FileDeletion, DeletesOrdinaryMatchesOnly) {
  for (const char* name :
       {"A.USR", "b.usr", "C D.Usr", "x.y.USR", "KEEP.TXT", "USR", ".HIDDEN.USR"}) {
    writeFile(dir / name, name);
  }
  testing::makeDirectory(dir / "DIR.USR");
  ASSERT_EQ(::symlink("KEEP.TXT", (dir / "LINK.USR").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "PIPE.USR").c_str(), 0644), 0);
  realDeletion().deleteMatching("*.USR");
  EXPECT_EQ(dir.names(),
            (Names{".HIDDEN.USR", "DIR.USR", "KEEP.TXT", "LINK.USR", "PIPE.USR", "USR"}));
}

TEST_F(FileDeletion, NothingToDeleteIsFileNotFound) {
  writeFile(dir / "KEEP.TXT", "");
  EXPECT_EQ(failureOf([&] { realDeletion().deleteMatching("*.USR"); }), failure::FileNotFound);
}

TEST_F(FileDeletion, StopsAtAReadOnlyMatchWhoeverRunsIt) {
  for (const char* name : {"A.USR", "B.USR", "C.USR"}) writeFile(dir / name, "");
  testing::setMode(dir / "B.USR", 0444);
  EXPECT_EQ(failureOf([&] { realDeletion().deleteMatching("*.USR"); }),
            failure::PathFileAccessError);
  EXPECT_EQ(dir.names(), (Names{"B.USR", "C.USR"}));
}

TEST_F(FileDeletion, DeletesInByteOrderAndStopsAtARefusal) {
  for (const char* name : {"b.usr", "A.USR", "C.USR", "a.usr"}) writeFile(dir / name, "");
  const struct {
    int error;
    std::int16_t number;
    Names left;
  } cases[] = {{EACCES, failure::PathFileAccessError, {"C.USR", "a.usr", "b.usr"}},
               {EPERM, failure::PathFileAccessError, {"C.USR", "a.usr", "b.usr"}},
               {EBUSY, failure::FileNotFound, {"C.USR", "a.usr", "b.usr"}},
               {EIO, failure::FileNotFound, {"C.USR", "a.usr", "b.usr"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const char* name : {"b.usr", "A.USR", "C.USR", "a.usr"}) writeFile(dir / name, "");
    FaultySystemCalls calls;
    calls.failCall(2, c.error, Call::Unlink);
    EXPECT_EQ(failureOf([&] { PatternDeletion(calls, dir.path()).deleteMatching("*.USR"); }),
              c.number);
    EXPECT_EQ(dir.names(), c.left);
    std::vector<std::string> unlinked;
    for (std::size_t i = 0; i < calls.calls.size(); ++i) {
      if (calls.calls[i] == Call::Unlink) unlinked.push_back(calls.paths[i]);
    }
    EXPECT_EQ(unlinked, (Names{"A.USR", "C.USR"}));
  }
}

TEST_F(FileDeletion, SearchesTheDirectoryOnceForAllItsPatterns) {
  for (const char* name : {"A.USR", "B.SCO", "C.INX", "KEEP.TXT"}) writeFile(dir / name, "");
  FaultySystemCalls calls;
  PatternDeletion deletion(calls, dir.path());
  for (const char* pattern : {"*.USR", "*.SCO", "*.INX"}) deletion.deleteMatching(pattern);
  EXPECT_EQ(failureOf([&] { deletion.deleteMatching("*.USR"); }), failure::FileNotFound);
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::List), 1);
  EXPECT_EQ(dir.names(), (Names{"KEEP.TXT"}));
}

}  // namespace
}  // namespace talmor
