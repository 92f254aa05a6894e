// The door directory renamed away and replaced by a link to another directory while a run
// works, between any two of its system calls: the run goes on in the directory it opened, and
// the other directory is left exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "host/system_calls.h"
#include "support/forwarding_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::RunHarness;
using testing::Snapshot;
using testing::writeFile;

// The real system calls, with the door directory swapped just before call `swapAt`, or with
// `change` made then instead.
class SwappingSystemCalls final : public testing::ForwardingSystemCalls {
 public:
  SwappingSystemCalls(std::string door, std::string moved, std::string decoy, std::size_t swapAt)
      : ForwardingSystemCalls(realSystemCalls()),
        door_(std::move(door)),
        moved_(std::move(moved)),
        decoy_(std::move(decoy)),
        swapAt_(swapAt) {}
  SwappingSystemCalls(std::size_t changeAt, std::function<void()> change)
      : ForwardingSystemCalls(realSystemCalls()), swapAt_(changeAt), change_(std::move(change)) {}

  std::size_t calls = 0;
  bool swapped = false;

  // Puts the door directory back where it was.
  void undo() {
    if (!swapped) return;
    ::unlink(door_.c_str());
    ::rename(moved_.c_str(), door_.c_str());
    swapped = false;
  }

 private:
  // The user database and the switch of identity are passed on without a step.
  bool admits(testing::Call call, const std::string&, std::size_t*) override {
    if (call != testing::Call::Account && call != testing::Call::SetGroups &&
        call != testing::Call::SetGid && call != testing::Call::SetUid) {
      step();
    }
    return true;
  }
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
TEST(DirectorySwapAsRoot, ALinkPutInPlaceOfAMissingBulletinAtAnyMomentLeadsNowhere) {
  ASSERT_EQ(::geteuid(), 0u) << "giving a link to another account needs root";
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
