// The door directory renamed away and replaced by a link to another directory while a run
// works, between any two of its system calls: the run goes on in the directory it opened, and
// the other directory is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "host/system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::RunHarness;
using testing::Snapshot;
using testing::writeFile;

// The real system calls, with the door directory swapped just before call `swapAt`, or with
// `change` made then instead.
class SwappingSystemCalls final : public SystemCalls {
 public:
  SwappingSystemCalls(std::string door, std::string moved, std::string decoy, std::size_t swapAt)
      : door_(std::move(door)),
        moved_(std::move(moved)),
        decoy_(std::move(decoy)),
        swapAt_(swapAt) {}
  SwappingSystemCalls(std::size_t changeAt, std::function<void()> change)
      : swapAt_(changeAt), change_(std::move(change)) {}

  std::size_t calls = 0;
  bool swapped = false;

  // Puts the door directory back where it was.
  void undo() {
    if (!swapped) return;
    ::unlink(door_.c_str());
    ::rename(moved_.c_str(), door_.c_str());
    swapped = false;
  }

  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override {
    step();
    return real_.open(path, flags, permissions);
  }
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    step();
    return real_.openAt(directory, name, flags, permissions);
  }
  std::int64_t read(int fd, void* buffer, std::size_t count) override {
    step();
    return real_.read(fd, buffer, count);
  }
  std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) override {
    step();
    return real_.pread(fd, buffer, count, offset);
  }
  std::int64_t pwrite(int fd, const void* buffer, std::size_t count, FileOffset offset) override {
    step();
    return real_.pwrite(fd, buffer, count, offset);
  }
  int fstat(int fd, FileStatus& info) override {
    step();
    return real_.fstat(fd, info);
  }
  int stat(const std::string& path, bool followLink, FileStatus& info) override {
    step();
    return real_.stat(path, followLink, info);
  }
  int statAt(int directory, const std::string& name, bool followLink, FileStatus& info) override {
    step();
    return real_.statAt(directory, name, followLink, info);
  }
  int ftruncate(int fd, FileOffset length) override {
    step();
    return real_.ftruncate(fd, length);
  }
  int fsync(int fd) override {
    step();
    return real_.fsync(fd);
  }
  int close(int fd) override {
    step();
    return real_.close(fd);
  }
  int unlink(const std::string& path) override {
    step();
    return real_.unlink(path);
  }
  int unlinkAt(int directory, const std::string& name) override {
    step();
    return real_.unlinkAt(directory, name);
  }
  int lockWhole(int fd, WholeLock operation) override {
    step();
    return real_.lockWhole(fd, operation);
  }
  int testRangeLock(int fd, LockRange& range) override {
    step();
    return real_.testRangeLock(fd, range);
  }
  int setRangeLock(int fd, const LockRange& range) override {
    step();
    return real_.setRangeLock(fd, range);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    step();
    return real_.listDirectory(path, names);
  }
  int listDirectoryAt(int directory, std::vector<std::string>& names) override {
    step();
    return real_.listDirectoryAt(directory, names);
  }
  int changeDirectory(int directory) override {
    step();
    return real_.changeDirectory(directory);
  }
  int birthTime(int fd, std::optional<std::int64_t>& seconds) override {
    step();
    return real_.birthTime(fd, seconds);
  }
  int renameAt(int directory, const std::string& from, const std::string& to) override {
    step();
    return real_.renameAt(directory, from, to);
  }
  std::uint32_t effectiveUser() override { return real_.effectiveUser(); }
  int entryOwnership(const std::string& path, EntryOwnership& entry) override {
    step();
    return real_.entryOwnership(path, entry);
  }
  int readLink(const std::string& path, std::string& target) override {
    step();
    return real_.readLink(path, target);
  }
  int userAccount(std::uint32_t user, UserAccount& account) override {
    return real_.userAccount(user, account);
  }
  int setSupplementaryGroups(const std::vector<std::uint32_t>& groups) override {
    return real_.setSupplementaryGroups(groups);
  }
  int setGroup(std::uint32_t group) override { return real_.setGroup(group); }
  int setUser(std::uint32_t user) override { return real_.setUser(user); }

 private:
  void step() {
    if (++calls != swapAt_) return;
    if (change_) {
      change_();
      swapped = true;
      return;
    }
    ASSERT_EQ(::rename(door_.c_str(), moved_.c_str()), 0);
    ASSERT_EQ(::symlink(decoy_.c_str(), door_.c_str()), 0);
    swapped = true;
  }

  SystemCalls& real_ = realSystemCalls();
  std::string door_;
  std::string moved_;
  std::string decoy_;
  std::size_t swapAt_;
  std::function<void()> change_;
};

const std::vector<std::string> dataFiles{"A.USR", "b.usr", "MARPLEX.SCO", "A.INX", "A.SAV"};

void writeDoor(RunHarness& door) {
  writeDoorScenario(door, testing::doorScenarios()[0], dataFiles);
}

TEST(DirectorySwap, TheRunStaysInTheDirectoryItOpened) {
  RunHarness clean;
  writeDoor(clean);
  SwappingSystemCalls counted(clean.directory.path(), "", "", 0);
  ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
  const Snapshot after = clean.snapshot();

  // From the second call on: the first opens the directory, following its path once.
  for (std::size_t swapAt = 2; swapAt <= counted.calls; ++swapAt) {
    SCOPED_TRACE("swapped before call " + std::to_string(swapAt));
    RunHarness door;
    writeDoor(door);
    RunHarness decoy;
    writeDoor(decoy);
    const Snapshot decoyBefore = decoy.snapshot();
    const Snapshot doorBefore = door.snapshot();
    const std::string moved = door.directory.path() + ".moved";
    SwappingSystemCalls calls(door.directory.path(), moved, decoy.directory.path(), swapAt);
    testing::HostSetting setting;
    setting.system = &calls;
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", setting);
    ASSERT_TRUE(calls.swapped);
    EXPECT_EQ(decoy.snapshot(), decoyBefore);
    calls.undo();
    // A root run that finds its path leading elsewhere while it checks whose rights to use
    // refuses to go on, with nothing changed; once that is settled, the swap changes nothing.
    if (::geteuid() == 0 && result.status == 255) {
      EXPECT_EQ(result.reasons, "talmor: refused to run as root in " + door.directory.path() +
                                    ": its path led elsewhere while it was checked; run talmor "
                                    "as the door's user instead\n");
      EXPECT_EQ(door.snapshot(), doorBefore);
      continue;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(door.snapshot(), after);
  }
}

// Another account's link to a file outside, put in place of a missing bulletin between any two
// system calls: the bulletin is examined and created once, never through the link, and the file
// outside is never written.
TEST(DirectorySwap, ALinkPutInPlaceOfAMissingBulletinAtAnyMomentLeadsNowhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another account needs root";
  testing::TempDirectory outside;
  const std::string victim = outside / "victim";
  RunHarness clean;
  writeDoorScenario(clean, testing::doorScenarios()[1], dataFiles);  // no bulletins
  SwappingSystemCalls counted(0, {});
  ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", counted).status, 0);
  for (const char* bulletin : {"TALMOR.ASC", "TALMOR.ANS"}) {
    for (std::size_t changeAt = 1; changeAt <= counted.calls; ++changeAt) {
      SCOPED_TRACE(std::string(bulletin) + " linked before call " + std::to_string(changeAt));
      writeFile(victim, "root's own\r\n");
      RunHarness door;
      writeDoorScenario(door, testing::doorScenarios()[1], dataFiles);
      const std::string link = door.file(bulletin);
      SwappingSystemCalls calls(changeAt, [&] {
        if (::symlink(victim.c_str(), link.c_str()) == 0 &&
            ::lchown(link.c_str(), 64001, 64001) != 0) {
          ADD_FAILURE() << "the link cannot be given to the other account";
        }
      });
      const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
      EXPECT_EQ(testing::readFile(victim), "root's own\r\n");
      EXPECT_TRUE(result.status == 0 || result.status == 255) << result.status;
    }
  }
}

}  // namespace
}  // namespace talmor
