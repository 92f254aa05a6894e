// The walk down a path step by step, against real directories and links: what it passes, and
// what it refuses for a run's user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/paths/path_walk.h"
#include "host/file_descriptor.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::TempDirectory;

std::vector<std::string> pathsOf(const PathWalk& walk) {
  std::vector<std::string> paths;
  for (const PathStep& step : walk.steps)
    paths.push_back((step.isLink() ? "link " : "") + step.path);
  return paths;
}

class PathWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::makeDirectory(dir / "a");
    testing::makeDirectory(dir / "a/b");
    ASSERT_EQ(::symlink("a/b", (dir / "ab").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "absolute").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    testing::writeFile(dir / "a/b/FILE", "x");
  }
  // The steps below the scratch directory's own path, which is walked first.
  std::vector<std::string> stepsBelow(const PathWalk& walk) {
    std::vector<std::string> all = pathsOf(walk);
    std::vector<std::string> below;
    for (const std::string& path : all) {
      const std::string bare = path.starts_with("link ") ? path.substr(5) : path;
      if (bare.size() > dir.path().size() && bare.starts_with(dir.path() + "/")) {
        below.push_back(path.substr(0, path.size() - bare.size()) + bare.substr(dir.path().size()));
      }
    }
    return below;
  }
  SystemCalls& system = realSystemCalls();
  TempDirectory dir;
};

TEST_F(PathWalkTest, EveryDirectoryAndLinkOnTheWayIsAStep) {
  const struct {
    std::string path;
    std::vector<std::string> below;
  } cases[] = {
      {dir / "a/b", {"/a", "/a/b"}},
      {dir / "ab", {"link /ab", "/a", "/a/b"}},
      {dir / "absolute/b", {"link /absolute", "/a", "/a/b"}},
      // The directory ".." leaves is no step; the one it climbs to is judged again.
      {dir / "a/b/../b/.", {"/a", "/a", "/a/b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PathWalk walk = walkPath(system, c.path);
    const FileDescriptor end(system, walk.end);
    ASSERT_EQ(walk.error, 0);
    EXPECT_EQ(walk.steps.front().path, "/");
    EXPECT_EQ(stepsBelow(walk), c.below);
    struct stat reached {};
    struct stat expected {};
    ASSERT_EQ(::fstat(end.get(), &reached), 0);
    ASSERT_EQ(::stat((dir / "a/b").c_str(), &expected), 0);
    EXPECT_EQ(reached.st_ino, expected.st_ino);
  }
}

TEST_F(PathWalkTest, AWalkThatCannotGoOnSaysWhy) {
  EXPECT_EQ(walkPath(system, dir / "loop").error, ELOOP);
  EXPECT_EQ(walkPath(system, dir / "a/b/FILE").error, ENOTDIR);
  EXPECT_EQ(walkPath(system, dir / "none").error, ENOENT);
}

TEST_F(PathWalkTest, AFileIsReachedThroughTheLinksOfTheRunsUser) {
  FileDescriptor start(system, system.openDirectoryAt(-1, dir.path()));
  ASSERT_TRUE(start.isOpen());
  ASSERT_EQ(::symlink("ab/FILE", (dir / "FILELINK").c_str()), 0);
  for (const char* name : {"a/b/FILE", "ab/FILE", "FILELINK", "a/b/NEW"}) {
    SCOPED_TRACE(name);
    const FileWalk walk = walkToFile(system, start.get(), name, ::geteuid());
    const FileDescriptor directory(system, walk.directory);
    ASSERT_EQ(walk.error, 0);
    EXPECT_FALSE(walk.unsafe);
    EXPECT_EQ(walk.name, std::string(name).ends_with("NEW") ? "NEW" : "FILE");
  }
  // Writable by group: nobody else's way.
  ASSERT_EQ(::chmod((dir / "a").c_str(), 0775), 0);
  EXPECT_TRUE(walkToFile(system, start.get(), "ab/FILE", ::geteuid()).unsafe);
}

// Giving a link to another user needs root.
class PathWalkAsRoot : public PathWalkTest {};

// Another user's link, in the way and not as the last part.
TEST_F(PathWalkAsRoot, AnotherUsersLinkIsUnsafeInTheWayAndLeftToTheCallerLast) {
  ASSERT_EQ(::geteuid(), 0u) << "giving a link to another user needs root";
  FileDescriptor start(system, system.openDirectoryAt(-1, dir.path()));
  ASSERT_TRUE(start.isOpen());
  ASSERT_EQ(::chmod((dir / "a").c_str(), 0755), 0);  // nobody else may write on the way
  ASSERT_EQ(::lchown((dir / "ab").c_str(), 64000, 64000), 0);
  EXPECT_TRUE(walkToFile(system, start.get(), "ab/FILE", 0).unsafe);
  const FileWalk last = walkToFile(system, start.get(), "ab", 0);
  const FileDescriptor directory(system, last.directory);
  EXPECT_FALSE(last.unsafe);
  EXPECT_EQ(last.name, "ab");  // left to the caller, who knows where it lies
}

}  // namespace
}  // namespace talmor
