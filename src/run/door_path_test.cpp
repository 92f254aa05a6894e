// The path to the door directory, judged step by step for a root run whoever owns the door: a
// step that another account could change (its link, its directory) refuses the run, with -C
// and without it, where the shell's $PWD shows the links on the way. The accounts are unused
// uids given scratch directories; the runs are in-process, their switch of identity logged but
// not made, and the victims are another account's door and files that must keep their bytes,
// modes and owners.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/faulty_system_calls.h"
#include "support/forwarding_system_calls.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::FaultySystemCalls;
using testing::readFile;
using testing::RunHarness;
using testing::TempDirectory;
using testing::writeFile;

// No account on the machine has these uids.
constexpr std::uint32_t attacker = 64000;
constexpr std::uint32_t doorUser = 64002;  // owns the door under attack
constexpr std::uint32_t victim = 64003;    // owns the door an attack aims at

const char* const notRoot =
    "the suite is not running as root: giving scratch directories to other users, and a run "
    "as root, need root";

void make(const std::string& path, unsigned mode, std::uint32_t owner) {
  testing::makeDirectory(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

void link(const std::string& target, const std::string& path, std::uint32_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// A door with its configuration, score file and data files, given to `owner`.
void fillDoor(const std::string& path, std::uint32_t owner) {
  const std::map<std::string, std::string> files{
      {"DOOR.CFG", "Harbour Light Door\r\nHarbour Light BBS\r\nSysop\r\n3\r\nCOM1\r\n"},
      {"MARPLEX.SCO", "Anna Maria de la Cruz,875,12\r\nBob,700\r\n"},
      {"ANNA.USR", "anna\r\n"},
      {"ANNA.SAV", "saved\r\n"},
      {"ANNA.INX", "index\r\n"}};
  for (const auto& [name, bytes] : files) {
    const std::string file = path + "/" + name;
    writeFile(file, bytes);
    ::chmod(file.c_str(), 0600);
    ASSERT_EQ(::lchown(file.c_str(), owner, owner), 0);
  }
}

struct EntryState {
  std::string bytes;
  unsigned mode = 0;
  std::uint32_t user = 0;
  bool operator==(const EntryState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EntryState& state) {
  return out << ::testing::PrintToString(state.bytes) << " mode " << std::oct << state.mode
             << std::dec << " owner " << state.user;
}

// Every entry of `directory` and the directory itself: bytes, mode and owner.
std::map<std::string, EntryState> statesIn(const std::string& path) {
  std::map<std::string, EntryState> states;
  const auto stateOf = [](const std::string& entry) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) return EntryState{"<missing>"};
    return EntryState{S_ISREG(info.st_mode) ? readFile(entry) : "<not a file>",
                      info.st_mode & 07777u, info.st_uid};
  };
  states["."] = stateOf(path);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    states[entry.path().filename().string()] = stateOf(entry.path().string());
  }
  return states;
}

void removeTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

std::string refusal(const std::string& directory, const std::string& why) {
  return "talmor: refused to run as root in " + directory + ": " + why +
         "; run talmor as the door's user instead\n";
}

const std::string refusedConsole =
    testing::bannerBytes() + "\r\nPermission denied in module TALMOR   at address ####:####\r\n";

// Where the door under attack is: P/bbs/doors/marplex, owned by the door's user in root's
// directories. The victim's door lies at P/vhome/doors/marplex, all of it the victim's.
class DoorPathAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << notRoot;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    startedIn_ = here;
    ASSERT_EQ(::chmod(place.path().c_str(), 0755), 0);
    make(p + "/vhome", 0755, victim);
    make(p + "/vhome/doors", 0755, victim);
    make(victimDoor, 0700, victim);
    fillDoor(victimDoor, victim);
    victimBefore = statesIn(victimDoor);
  }
  void TearDown() override {
    if (!startedIn_.empty()) {
      ASSERT_EQ(::chdir(startedIn_.c_str()), 0);  // -C moved the test
    }
  }

  // The genuine door, as its user keeps it.
  void makeGenuineDoor() {
    make(p + "/bbs", 0755, 0);
    make(p + "/bbs/doors", 0755, 0);
    make(door, 0770, doorUser);
    fillDoor(door, doorUser);
  }

  TempDirectory place;
  const std::string p = place.path();
  const std::string door = p + "/bbs/doors/marplex";
  const std::string victimDoor = p + "/vhome/doors/marplex";
  std::map<std::string, EntryState> victimBefore;
  RunHarness harness;  // its own scratch directory is not used

 private:
  std::string startedIn_;
};

// Each way to the door, given with -C, and as the directory a shell changed into (PWD set to
// it, the current directory where it leads).
TEST_F(DoorPathAsRoot, EveryStepToTheDoorIsJudgedWithAndWithoutC) {
  const struct {
    const char* what;
    std::function<void()> build;
    std::string reason;  // empty: the run goes on as the door's user
  } cases[] = {
      {"the genuine door: root's directories and the door's user's, group-writable door",
       [this] { makeGenuineDoor(); }, ""},
      {"the door's parent swapped for another user's link",
       [this] {
         make(p + "/bbs", 0755, 0);
         link(p + "/vhome/doors", p + "/bbs/doors", attacker);
       },
       refusal(p + "/vhome/doors/marplex",
               "it is reached through the symbolic link " + p + "/bbs/doors, owned by user 64000")},
      {"the door's grandparent swapped for another user's link",
       [this] { link(p + "/vhome", p + "/bbs", attacker); },
       refusal(p + "/vhome/doors/marplex",
               "it is reached through the symbolic link " + p + "/bbs, owned by user 64000")},
      {"the door's parent swapped for another user's directory",
       [this] {
         make(p + "/bbs", 0755, 0);
         make(p + "/bbs/doors", 0755, attacker);
         link(victimDoor, p + "/bbs/doors/marplex", attacker);
       },
       refusal(p + "/vhome/doors/marplex", "it is reached through " + p +
                                               "/bbs/doors, owned by user 64000, to " + p +
                                               "/bbs/doors/marplex, owned by user 64000")},
      {"the door's grandparent swapped for another user's directory",
       [this] {
         make(p + "/bbs", 0755, attacker);
         link(p + "/vhome/doors", p + "/bbs/doors", attacker);
       },
       refusal(p + "/vhome/doors/marplex", "it is reached through " + p +
                                               "/bbs, owned by user 64000, to " + p +
                                               "/bbs/doors, owned by user 64000")},
      {"the door's own link, in a directory of root's",
       [this] {
         make(p + "/bbs", 0755, 0);
         make(p + "/bbs/doors", 0755, 0);
         link(victimDoor, door, attacker);
       },
       refusal(p + "/vhome/doors/marplex",
               "it is reached through the symbolic link " + door + ", owned by user 64000")},
      {"a parent that the door's group can write",
       [this] {
         makeGenuineDoor();
         make(p + "/bbs/doors", 0775, doorUser);
       },
       refusal(p + "/bbs/doors/marplex",
               "it is reached through " + p + "/bbs/doors, which is writable by group or others")},
      {"a parent of root's that anyone can write",
       [this] {
         makeGenuineDoor();
         ::chmod((p + "/bbs").c_str(), 0777);
       },
       refusal(p + "/bbs/doors/marplex", "it is reached through " + p +
                                             "/bbs, which is writable by group or others and "
                                             "not sticky")},
      {"a door of another user that anyone can write",
       [this] {
         makeGenuineDoor();
         ::chmod(door.c_str(), 0777);
       },
       refusal(p + "/bbs/doors/marplex", "it is owned by user 64002 and writable by others")},
  };
  for (const bool withC : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withC ? ", with -C" : ", as the shell's PWD"));
      removeTree(p + "/bbs");
      c.build();
      char physical[4096];
      ASSERT_NE(::realpath(door.c_str(), physical), nullptr);
      const std::map<std::string, EntryState> reachedBefore = statesIn(physical);
      FaultySystemCalls calls;
      testing::HostSetting setting{.system = &calls};
      std::vector<std::string> arguments{"MARPLEX", "DOOR.CFG"};
      if (withC) {
        arguments.insert(arguments.begin(), {"-C", door});
      } else {
        setting.currentDirectory = physical;
        setting.shellDirectory = door;
      }
      const auto result = harness.runCommand(arguments, "04-01-1993", setting);
      EXPECT_EQ(result.reasons, c.reason);
      EXPECT_EQ(statesIn(victimDoor), victimBefore);
      if (c.reason.empty()) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(calls.switches,
                  (std::vector<std::string>{"setgroups ", "setgid 64002", "setuid 64002"}));
        continue;
      }
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(testing::blotAddress(result.console), refusedConsole);
      EXPECT_EQ(calls.switches, std::vector<std::string>{});
      EXPECT_EQ(statesIn(physical), reachedBefore);
    }
  }
}

// A job that changes into another user's link to root's data: the shell's PWD shows the link,
// and the run refuses it; a PWD that names another directory than the current one is not used.
TEST_F(DoorPathAsRoot, ACdThroughAnotherUsersLinkIsSeenThroughPwd) {
  make(p + "/data", 0755, 0);
  fillDoor(p + "/data", 0);
  link(p + "/data", p + "/link", attacker);
  make(p + "/elsewhere", 0755, 0);
  const std::map<std::string, EntryState> before = statesIn(p + "/data");

  FaultySystemCalls calls;
  auto result = harness.run(
      "MARPLEX DOOR.CFG", "04-01-1993",
      {.system = &calls, .currentDirectory = p + "/data", .shellDirectory = p + "/link"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.reasons, refusal(p + "/data", "it is reached through the symbolic link " + p +
                                                     "/link, owned by user 64000"));
  EXPECT_EQ(testing::blotAddress(result.console), refusedConsole);
  EXPECT_EQ(statesIn(p + "/data"), before);

  // A relative -C goes on from the current directory as the shell names it.
  FaultySystemCalls relative;
  make(p + "/shell", 0755, 0);
  link(p, p + "/shell/here", attacker);
  result = harness.runCommand(
      {"-C", "data", "MARPLEX", "DOOR.CFG"}, "04-01-1993",
      {.system = &relative, .currentDirectory = p, .shellDirectory = p + "/shell/here"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.reasons, refusal(p + "/data", "it is reached through the symbolic link " + p +
                                                     "/shell/here, owned by user 64000"));
  EXPECT_EQ(statesIn(p + "/data"), before);

  // A stale PWD: the physical path is judged, and it is root's own.
  result = harness.run("MARPLEX DOOR.CFG", "04-01-1993",
                       {.currentDirectory = p + "/data", .shellDirectory = p + "/elsewhere"});
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(result.status, 0);
}

// The real system calls, with `change` made just before call `changeAt`.
class ChangingSystemCalls final : public testing::ForwardingSystemCalls {
 public:
  ChangingSystemCalls(std::size_t changeAt, std::function<void()> change)
      : ForwardingSystemCalls(realSystemCalls()), changeAt_(changeAt), change_(std::move(change)) {}
  std::size_t calls = 0;
  bool changed = false;

 private:
  bool admits(testing::Call, const std::string&, std::size_t*) override {
    if (++calls == changeAt_ && change_) {
      change_();
      changed = true;
    }
    return true;
  }
  std::size_t changeAt_;
  std::function<void()> change_;
};

// Each directory on the path to a door of another user's (the grandparent, the parent, the
// door itself) swapped for another user's link to the victim's directory in its place, between
// any two system calls of a root run with -C: the run is refused or stays in the door it
// judged, and the victim's door keeps everything.
TEST_F(DoorPathAsRoot, ADirectorySwappedOnThePathAtAnyMomentTurnsNothing) {
  makeGenuineDoor();
  ChangingSystemCalls counting(0, {});
  FaultySystemCalls countingFaults(counting);
  ASSERT_EQ(harness
                .runCommand({"-C", door, "MARPLEX", "DOOR.CFG"}, "04-01-1993",
                            {.system = &countingFaults})
                .status,
            0);
  const std::size_t total = counting.calls;
  const struct {
    std::string swapped;
    std::string target;
  } steps[] = {
      {p + "/bbs", p + "/vhome"}, {p + "/bbs/doors", p + "/vhome/doors"}, {door, victimDoor}};
  for (const auto& step : steps) {
    for (std::size_t changeAt = 1; changeAt <= total; ++changeAt) {
      SCOPED_TRACE(step.swapped + " swapped before call " + std::to_string(changeAt));
      removeTree(p + "/bbs");
      removeTree(p + "/moved");
      makeGenuineDoor();
      ChangingSystemCalls changing(changeAt, [&] {
        ASSERT_EQ(::rename(step.swapped.c_str(), (p + "/moved").c_str()), 0);
        link(step.target, step.swapped, attacker);
      });
      FaultySystemCalls calls(changing);
      const auto result =
          harness.runCommand({"-C", door, "MARPLEX", "DOOR.CFG"}, "04-01-1993", {.system = &calls});
      EXPECT_EQ(statesIn(victimDoor), victimBefore);
      if (!changing.changed) continue;
      if (result.status == 0) {
        EXPECT_EQ(result.reasons, "");
        EXPECT_EQ(calls.switches,
                  (std::vector<std::string>{"setgroups ", "setgid 64002", "setuid 64002"}));
        continue;
      }
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(calls.switches, std::vector<std::string>{});
      const std::vector<std::string> refusals{
          refusal(victimDoor, "it is reached through the symbolic link " + step.swapped +
                                  ", owned by user 64000"),
          refusal(door, "it is reached through the symbolic link " + step.swapped +
                            ", owned by user 64000"),
          refusal(door, "its path led elsewhere while it was checked"),
          // The door, moved away after the run opened it and before it was judged.
          refusal(p + "/moved" + door.substr(step.swapped.size()),
                  "its path led elsewhere while it was checked"),
          refusal(victimDoor, "its path led elsewhere while it was checked")};
      EXPECT_NE(std::find(refusals.begin(), refusals.end(), result.reasons), refusals.end())
          << result.reasons;
    }
  }
}

// ---- Names with a directory in them, and the targets of links ---------------------------------

const std::string toConfig = testing::bannerBytes() + ">> Extract Configuration File Info\r\n";
const std::string toBulletins = toConfig +
                                ">> Check for 1st of the month\r\n"
                                ">> Extracting this month's HiScore\r\n"
                                ">> Writing Hall of Fame bulletins\r\n";

std::string report(const std::string& line) {
  return "\r\n" + line + " module TALMOR   at address ####:####\r\n";
}

// The reason's words for a way through the directory or the link at `path`.
std::string throughDirectory(const std::string& path, const std::string& why) {
  return ": its way leads through the directory " + path + ", which " + why + "\n";
}
std::string throughLink(const std::string& path, std::uint32_t owner) {
  return ": its way leads through the symbolic link " + path + ", which belongs to user " +
         std::to_string(owner) + "\n";
}
const std::string groupWritable = "group or others can write";

// A root run in a root-owned door; outside it, root's file that anyone may read, and another
// account's private configuration in a directory others may only pass through.
class NameWalkAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << notRoot;
    door.writeExampleDoor();
    ASSERT_EQ(::chmod(door.directory.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(outside.path().c_str(), 0755), 0);
    writeFile(notice, "Welcome\r\n");
    ::chmod(notice.c_str(), 0644);
    make(outside / "private", 0711, victim);
    writeFile(secret, "Their Door\r\ntheir secret line\r\nSysop\r\n3\r\nCOM1\r\n");
    ::chmod(secret.c_str(), 0600);
    ASSERT_EQ(::lchown(secret.c_str(), victim, victim), 0);
    before = {statesIn(outside.path()), statesIn(outside / "private")};
  }
  void expectOutsideUntouched() {
    EXPECT_EQ(statesIn(outside.path()), before[0]);
    EXPECT_EQ(statesIn(outside / "private"), before[1]);
  }

  RunHarness door;
  TempDirectory outside;
  const std::string notice = outside / "notice";
  const std::string secret = outside / "private/DOOR.CFG";
  std::vector<std::map<std::string, EntryState>> before;
};

// Root's own link TALMOR.ASC -> TEXT/TALMOR.ASC: every step behind it is judged too.
TEST_F(NameWalkAsRoot, EveryStepBehindALinkIsJudged) {
  const struct {
    const char* what;
    unsigned textMode;
    bool attackersLink;  // TEXT/TALMOR.ASC is another user's link to root's notice
    std::string reasons;
  } cases[] = {
      {"a group member's link in a group-writable TEXT", 0775, true,
       "talmor: cannot append to TALMOR.ASC in " + door.directory.path() +
           throughDirectory(door.file("TEXT"), groupWritable)},
      {"another user's link in root's TEXT", 0755, true,
       "talmor: cannot append to TALMOR.ASC in " + door.directory.path() +
           throughLink(door.file("TEXT/TALMOR.ASC"), attacker)},
      {"root's own file in a group-writable TEXT", 0775, false,
       "talmor: cannot append to TALMOR.ASC in " + door.directory.path() +
           throughDirectory(door.file("TEXT"), groupWritable)},
      {"root's own file in root's TEXT", 0755, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(door.file("TEXT"));
    ::unlink(door.file("TALMOR.ASC").c_str());
    ::unlink(door.file("TALMOR.ANS").c_str());
    make(door.file("TEXT"), c.textMode, 0);
    if (c.attackersLink) {
      link(notice, door.file("TEXT/TALMOR.ASC"), attacker);
    } else {
      writeFile(door.file("TEXT/TALMOR.ASC"), "OLD\r\n");
    }
    link("TEXT/TALMOR.ASC", door.file("TALMOR.ASC"), 0);
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.reasons, c.reasons);
    expectOutsideUntouched();
    if (c.reasons.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(readFile(door.file("TEXT/TALMOR.ASC")).substr(0, 5), "OLD\r\n");
      EXPECT_GT(readFile(door.file("TEXT/TALMOR.ASC")).size(), 5u);
      continue;
    }
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console),
              toBulletins + report("Path/File access error in line 150 of"));
    if (!c.attackersLink) {
      EXPECT_EQ(readFile(door.file("TEXT/TALMOR.ASC")), "OLD\r\n");
    }
  }
}

// CFG/DOOR.CFG, with CFG swapped for another user's link to a directory holding another
// account's configuration: nothing of it is read, and no bulletin is made.
TEST_F(NameWalkAsRoot, AConfigurationNameWithADirectoryIsWalked) {
  const struct {
    const char* what;
    std::function<void()> build;
    std::string reasons;
  } cases[] = {
      {"CFG another user's link to their directory",
       [this] { link(outside / "private", door.file("CFG"), attacker); },
       "talmor: cannot read CFG/DOOR.CFG in " + door.directory.path() +
           throughLink(door.file("CFG"), attacker)},
      {"CFG another user's directory",
       [this] {
         make(door.file("CFG"), 0755, attacker);
         writeFile(door.file("CFG/DOOR.CFG"), readFile(door.file("DOOR.CFG")));
       },
       "talmor: cannot read CFG/DOOR.CFG in " + door.directory.path() +
           throughDirectory(door.file("CFG"), "belongs to user " + std::to_string(attacker))},
      {"CFG root's link to another user's directory",
       [this] { link(outside / "private", door.file("CFG"), 0); },
       "talmor: cannot read CFG/DOOR.CFG in " + door.directory.path() +
           throughDirectory(outside / "private", "belongs to user " + std::to_string(victim))},
      {"CFG root's own directory",
       [this] {
         make(door.file("CFG"), 0755, 0);
         writeFile(door.file("CFG/DOOR.CFG"), readFile(door.file("DOOR.CFG")));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(door.file("CFG"));
    ::unlink(door.file("TALMOR.ASC").c_str());
    ::unlink(door.file("TALMOR.ANS").c_str());
    c.build();
    const auto result = door.run("MARPLEX CFG/DOOR.CFG", "04-01-1993");
    EXPECT_EQ(result.reasons, c.reasons);
    expectOutsideUntouched();
    if (c.reasons.empty()) {
      EXPECT_EQ(result.status, 0);
      continue;
    }
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console), toConfig + report("Path/File access error in"));
    EXPECT_FALSE(testing::exists(door.file("TALMOR.ASC")));
    EXPECT_FALSE(testing::exists(door.file("TALMOR.ANS")));
  }
}

// An absolute configuration path through root's link to the door lies in the door by the
// directory it reaches: another user's link there is refused as in the door.
TEST_F(NameWalkAsRoot, AnAbsoluteNameInTheDoorIsKnownByItsDirectory) {
  link(door.directory.path(), outside / "alias", 0);
  ::rename(door.file("DOOR.CFG").c_str(), door.file("REAL.CFG").c_str());
  link(secret, door.file("DOOR.CFG"), attacker);
  before[0] = statesIn(outside.path());
  const auto result = door.run("MARPLEX " + (outside / "alias/DOOR.CFG"), "04-01-1993");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing::blotAddress(result.console), toConfig + report("Path/File access error in"));
  // Named as the operator gave it, in capitals.
  std::string given = outside / "alias/DOOR.CFG";
  for (char& c : given) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(result.reasons, "talmor: cannot read " + given +
                                ": it is a symbolic link that belongs to another user\n");
  expectOutsideUntouched();
}

// CFG swapped for another user's link to their directory between any two system calls of a
// run given CFG/DOOR.CFG: their configuration is never read, whatever the moment.
TEST_F(NameWalkAsRoot, AConfigurationDirectorySwappedAtAnyMomentLeadsNowhere) {
  const auto makeDoor = [](RunHarness& fresh) {
    fresh.writeExampleDoor();
    make(fresh.file("CFG"), 0755, 0);
    writeFile(fresh.file("CFG/DOOR.CFG"), readFile(fresh.file("DOOR.CFG")));
  };
  RunHarness clean;
  makeDoor(clean);
  ChangingSystemCalls counting(0, {});
  ASSERT_EQ(clean.run("MARPLEX CFG/DOOR.CFG", "04-01-1993", counting).status, 0);
  const std::size_t total = counting.calls;
  std::size_t refusals = 0;
  for (std::size_t changeAt = 1; changeAt <= total; ++changeAt) {
    SCOPED_TRACE("CFG swapped before call " + std::to_string(changeAt));
    RunHarness fresh;
    makeDoor(fresh);
    ChangingSystemCalls changing(changeAt, [&] {
      ASSERT_EQ(::rename(fresh.file("CFG").c_str(), fresh.file("CFG.MOVED").c_str()), 0);
      link(outside / "private", fresh.file("CFG"), attacker);
    });
    const auto result = fresh.run("MARPLEX CFG/DOOR.CFG", "04-01-1993", changing);
    expectOutsideUntouched();
    for (const char* bulletin : {"TALMOR.ASC", "TALMOR.ANS"}) {
      if (testing::exists(fresh.file(bulletin))) {
        EXPECT_EQ(readFile(fresh.file(bulletin)).find("their secret line"), std::string::npos);
        EXPECT_EQ(readFile(fresh.file(bulletin)).find("Their Door"), std::string::npos);
      }
    }
    if (result.status == 0) {
      EXPECT_EQ(result.reasons, "");
      continue;
    }
    ++refusals;
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.reasons, "talmor: cannot read CFG/DOOR.CFG in " + fresh.directory.path() +
                                  throughLink(fresh.file("CFG"), attacker));
  }
  EXPECT_GT(refusals, 0u);  // a swap before the configuration is read is seen
}

// The same attacks on a run as the door's own account: the door's link and its TEXT swapped
// for another user's directory do not reach the account's own file outside.
TEST_F(NameWalkAsRoot, ARunAsTheDoorsAccountJudgesTheWayAsWell) {
  ASSERT_EQ(::lchown(door.directory.path().c_str(), doorUser, doorUser), 0);
  make(outside / "home", 0755, doorUser);
  const std::string profile = outside / "home/.profile";
  writeFile(profile, "PATH=/bin\n");
  ::chmod(profile.c_str(), 0600);
  ASSERT_EQ(::lchown(profile.c_str(), doorUser, doorUser), 0);
  const auto profileBefore = statesIn(outside / "home");
  make(door.file("TEXT"), 0755, attacker);
  link(profile, door.file("TEXT/TALMOR.ASC"), attacker);
  link("TEXT/TALMOR.ASC", door.file("TALMOR.ASC"), doorUser);
  FaultySystemCalls calls;
  calls.effectiveUserAs = doorUser;
  const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing::blotAddress(result.console),
            toBulletins + report("Path/File access error in line 150 of"));
  EXPECT_EQ(result.reasons,
            "talmor: cannot append to TALMOR.ASC in " + door.directory.path() +
                throughDirectory(door.file("TEXT"), "belongs to user " + std::to_string(attacker)));
  EXPECT_EQ(statesIn(outside / "home"), profileBefore);
}

// In a door its group may write, run as the door's account: names that lead back into the door
// by whatever way, through the owner's link to the door's absolute path or root's link to the
// door, are the door's own names and pass as the same names written in the door do; a
// directory its group may write below the door is still refused, by its name.
TEST_F(NameWalkAsRoot, NamesLeadingBackIntoAGroupWritableDoorAreTheDoorsOwn) {
  ASSERT_EQ(::lchown(door.directory.path().c_str(), doorUser, doorUser), 0);
  ASSERT_EQ(::chmod(door.directory.path().c_str(), 0775), 0);
  for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) {
    ASSERT_EQ(::lchown(door.file(name).c_str(), doorUser, doorUser), 0);
  }
  link(door.directory.path(), outside / "alias", 0);
  before[0] = statesIn(outside.path());
  const struct {
    const char* what;
    std::function<void()> build;
    std::string config;
    std::string reasons;
    const char* appended;  // the plain bulletin the run appends to, when it succeeds
  } cases[] = {
      {"the owner's link to the bulletin by the door's absolute path",
       [this] {
         writeFile(door.file("REAL.ASC"), "OLD\r\n");
         ASSERT_EQ(::lchown(door.file("REAL.ASC").c_str(), doorUser, doorUser), 0);
         link(door.file("REAL.ASC"), door.file("TALMOR.ASC"), doorUser);
       },
       "DOOR.CFG", "", "REAL.ASC"},
      {"the configuration through root's link to the door", [] {}, outside / "alias/DOOR.CFG", "",
       "TALMOR.ASC"},
      {"the bulletin in a group-writable TEXT through the door's absolute path",
       [this] {
         make(door.file("TEXT"), 0775, doorUser);
         writeFile(door.file("TEXT/TALMOR.ASC"), "OLD\r\n");
         link(door.file("TEXT/TALMOR.ASC"), door.file("TALMOR.ASC"), doorUser);
       },
       "DOOR.CFG",
       "talmor: cannot append to TALMOR.ASC in " + door.directory.path() +
           throughDirectory(door.file("TEXT"), groupWritable),
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(door.file("TEXT"));
    for (const char* name : {"TALMOR.ASC", "TALMOR.ANS", "REAL.ASC", ".MARPLEX.MONTH"}) {
      ::unlink(door.file(name).c_str());
    }
    if (!testing::exists(door.file("MARPLEX.SCO"))) {
      door.writeExampleDoor();
      for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) {
        ASSERT_EQ(::lchown(door.file(name).c_str(), doorUser, doorUser), 0);
      }
    }
    c.build();
    FaultySystemCalls calls;
    calls.effectiveUserAs = doorUser;
    const auto result = door.run("MARPLEX " + c.config, "04-01-1993", calls);
    EXPECT_EQ(result.reasons, c.reasons);
    expectOutsideUntouched();
    if (c.appended == nullptr) {
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(testing::blotAddress(result.console),
                toBulletins + report("Path/File access error in line 150 of"));
      continue;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    const std::string plain = readFile(door.file(c.appended));
    EXPECT_NE(plain.find("03/93  ANNA MARIA DE LA.CRUZ  875"), std::string::npos) << plain;
  }
}

}  // namespace
}  // namespace talmor
