// Whose rights a run uses: a run as root acts as the door directory's owner, and refuses a door
// directory that somebody else could have put in its way. The attacks are made by an account
// with no rights of its own (an unused uid), against a root run and against a run as that
// account; the switch itself is watched at the system-call seam in-process, and made for real
// in forked children only, so that the test keeps its own identity.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/faulty_system_calls.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::Call;
using testing::FaultySystemCalls;

// The opens of names in the door directory, by their place among the calls: the open of the
// door directory itself, which a run makes first to hold on to it, is none of them, nor is
// that of a file outside it (/etc/login.defs).
std::vector<std::size_t> opensInDoor(const FaultySystemCalls& calls, const std::string& door) {
  std::vector<std::size_t> opens;
  for (std::size_t i = 0; i < calls.calls.size(); ++i) {
    const std::string& path = calls.paths[i];
    const bool outside = path == door || path == "/etc/login.defs" || path.ends_with("/login.defs");
    if (calls.calls[i] == Call::Open && !outside) opens.push_back(i);
  }
  return opens;
}
using testing::readFile;
using testing::RunHarness;
using testing::RunResult;
using testing::TempDirectory;
using testing::writeFile;

// No account on the machine has this uid or gid.
constexpr std::uint32_t attacker = 64000;
const char* const notRoot =
    "the suite is not running as root: giving scratch directories to another user, and a run "
    "as root, need root";

bool isRoot() { return ::geteuid() == 0; }

void giveTo(const std::string& path, std::uint32_t user) {
  ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path << ": " << errno;
}

struct FileState {
  std::string bytes;
  unsigned mode = 0;
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {"<missing>"};
  return {S_ISREG(info.st_mode) ? readFile(path) : "<not a file>", info.st_mode & 07777u,
          info.st_uid, info.st_gid};
}

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  return out << ::testing::PrintToString(state.bytes) << " mode " << std::oct << state.mode
             << std::dec << " owner " << state.user << ":" << state.group;
}

// Files outside every door directory that an attack aims at: a root-only secret and a file
// that anyone may read but only root may write.
class Victim {
 public:
  Victim() {
    ::chmod(directory_.path().c_str(), 0755);
    writeFile(secret(), "root's secret line 1\r\nroot's secret line 2\r\n");
    ::chmod(secret().c_str(), 0600);
    writeFile(notice(), "Welcome\r\n");
    ::chmod(notice().c_str(), 0644);
    before_ = {stateOf(secret()), stateOf(notice())};
  }
  std::string secret() const { return directory_ / "secret"; }
  std::string notice() const { return directory_ / "notice"; }
  void expectUntouched() const {
    EXPECT_EQ(stateOf(secret()), before_[0]);
    EXPECT_EQ(stateOf(notice()), before_[1]);
    EXPECT_EQ(directory_.names(), (std::vector<std::string>{"notice", "secret"}));
  }

 private:
  TempDirectory directory_;
  std::vector<FileState> before_;
};

std::string refusal(const std::string& directory, const std::string& why) {
  return "talmor: refused to run as root in " + directory + ": " + why +
         "; run talmor as the door's user instead\n";
}

const std::string refusedConsole =
    testing::bannerBytes() + "\r\nPermission denied in module TALMOR   at address ####:####\r\n";

// ---- The switch, as the seam sees it -----------------------------------------------------------

class DoorOwnerAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(isRoot()) << notRoot;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    startedIn_ = here;
    door.writeExampleDoor();
  }
  void TearDown() override {
    if (!startedIn_.empty()) {
      ASSERT_EQ(::chdir(startedIn_.c_str()), 0);  // -C moved the test
    }
  }
  RunHarness door;

 private:
  std::string startedIn_;
};

TEST_F(DoorOwnerAsRoot, ARootRunSwitchesToTheOwnerBeforeItOpensAnything) {
  const struct {
    const char* what;
    std::uint32_t owner;
    std::uint32_t group;
    std::vector<std::string> switches;
  } cases[] = {
      {"an owner with an account: its groups",
       65534,
       0,
       {"setgroups 65534", "setgid 65534", "setuid 65534"}},
      {"an owner without an account: the directory's group",
       attacker,
       4242,
       {"setgroups ", "setgid 4242", "setuid 64000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chown(door.directory.path().c_str(), c.owner, c.group), 0);
    FaultySystemCalls calls;
    const auto result = door.run("MARPLEX DOOR.CFG", "04-02-1993", calls);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(calls.switches, c.switches);
    // Nothing in the door was opened before the switch.
    const auto opens = opensInDoor(calls, door.directory.path());
    const auto lastSwitch = std::find(calls.calls.begin(), calls.calls.end(), Call::SetUid);
    ASSERT_NE(lastSwitch, calls.calls.end());
    ASSERT_FALSE(opens.empty());
    EXPECT_LT(static_cast<std::size_t>(lastSwitch - calls.calls.begin()), opens.front());
  }
}

TEST_F(DoorOwnerAsRoot, ARunAsAnotherUserKeepsItsIdentity) {
  giveTo(door.directory.path(), attacker);
  FaultySystemCalls calls;
  calls.effectiveUserAs = attacker;
  EXPECT_EQ(door.run("MARPLEX DOOR.CFG", "04-02-1993", calls).status, 0);
  EXPECT_EQ(calls.switches, std::vector<std::string>{});
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Owner), 0);
}

TEST_F(DoorOwnerAsRoot, AFailedSwitchRefusesTheRun) {
  giveTo(door.directory.path(), attacker);
  const testing::Snapshot before = door.snapshot();
  for (const Call call : {Call::Account, Call::SetGroups, Call::SetGid, Call::SetUid}) {
    SCOPED_TRACE(testing::callName(call));
    FaultySystemCalls calls;
    calls.failCall(1, call == Call::Account ? EIO : EPERM, call);
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console), refusedConsole);
    EXPECT_EQ(
        result.reasons,
        refusal(door.directory.path(),
                call == Call::Account
                    ? "cannot look up its owner, user 64000 (the device reported an I/O error)"
                    : "cannot act as its owner, user 64000 (access refused)"));
    EXPECT_EQ(opensInDoor(calls, door.directory.path()), std::vector<std::size_t>{});
    EXPECT_EQ(door.snapshot(), before);
  }
}

// A process that keeps capabilities after the switch (started with the securebit
// no_setuid_fixup, say) would still be root in all but name: refused, as is one whose
// capabilities cannot be learnt.
TEST_F(DoorOwnerAsRoot, ARunThatKeepsCapabilitiesAfterTheSwitchIsRefused) {
  giveTo(door.directory.path(), attacker);
  const testing::Snapshot before = door.snapshot();
  const struct {
    const char* what;
    bool kept;
    int error;  // capget fails with this
    std::string why;
  } cases[] = {
      {"capabilities kept", true, 0, "the run still holds capabilities as its owner, user 64000"},
      {"capget refused", false, EPERM,
       "cannot tell whether the run still holds capabilities (access refused)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultySystemCalls calls;
    calls.capabilitiesKept = c.kept;
    if (c.error != 0) calls.failCall(1, c.error, Call::Capabilities);
    const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console), refusedConsole);
    EXPECT_EQ(result.reasons, refusal(door.directory.path(), c.why));
    EXPECT_EQ(calls.switches,
              (std::vector<std::string>{"setgroups ", "setgid 64000", "setuid 64000"}));
    EXPECT_EQ(opensInDoor(calls, door.directory.path()), std::vector<std::size_t>{});
    EXPECT_EQ(door.snapshot(), before);
  }
}

// The seam's calls, with /etc/login.defs read from another file.
class LoginDefsAt final : public testing::ForwardingSystemCalls {
 public:
  LoginDefsAt(SystemCalls& wrapped, std::string path)
      : ForwardingSystemCalls(wrapped), path_(std::move(path)) {}
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override {
    return ForwardingSystemCalls::open(path == "/etc/login.defs" ? path_ : path, flags,
                                       permissions);
  }

 private:
  std::string path_;
};

// A door owner without an account runs with the directory's group: never one of the system's
// groups, below GID_MIN of /etc/login.defs (1000 when it does not set one).
TEST_F(DoorOwnerAsRoot, AnOwnerWithoutAnAccountNeverBringsASystemGroup) {
  const TempDirectory settings;
  const std::string defs = settings / "login.defs";
  const struct {
    const char* what;
    std::optional<std::string> loginDefs;  // none: no such file
    std::uint32_t group;
    std::uint32_t lowest;  // 0: the run goes on
  } cases[] = {
      {"group 0, no login.defs", std::nullopt, 0, 1000},
      {"group 999, no login.defs", std::nullopt, 999, 1000},
      {"group 1000, no login.defs", std::nullopt, 1000, 0},
      {"group 4242 below GID_MIN 5000", "UMASK 022\nGID_MIN 5000\nGID_MAX 60000\n", 4242, 5000},
      {"group 100 at GID_MIN 100", "# GID_MIN 4000\n  GID_MIN\t\t 100\n", 100, 0},
      {"only SYS_GID_MIN set", "SYS_GID_MIN 10\nGID_MINIMUM 10\n", 500, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(defs.c_str());
    if (c.loginDefs) writeFile(defs, *c.loginDefs);
    ASSERT_EQ(::chown(door.directory.path().c_str(), attacker, c.group), 0);
    FaultySystemCalls calls;
    LoginDefsAt system(calls, defs);
    const auto result = door.run("MARPLEX DOOR.CFG", "04-02-1993", system);
    if (c.lowest == 0) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.reasons, "");
      EXPECT_EQ(calls.switches,
                (std::vector<std::string>{"setgroups ", "setgid " + std::to_string(c.group),
                                          "setuid 64000"}));
      continue;
    }
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console), refusedConsole);
    EXPECT_EQ(result.reasons, refusal(door.directory.path(),
                                      "its owner, user 64000, has no account, and its group " +
                                          std::to_string(c.group) + " is below GID_MIN (" +
                                          std::to_string(c.lowest) + ")"));
    EXPECT_EQ(calls.switches, std::vector<std::string>{});
    EXPECT_EQ(opensInDoor(calls, door.directory.path()), std::vector<std::size_t>{});
  }
}

// Door directories that another user could change under a root run, and two that only root
// can change, each reached with -C.
TEST_F(DoorOwnerAsRoot, ARootRunRefusesADoorDirectoryOthersCouldChange) {
  const TempDirectory place;
  ::chmod(place.path().c_str(), 0755);
  const std::string p = place.path();
  const auto makeDoorIn = [&](const std::string& parent, unsigned parentMode,
                              std::uint32_t parentOwner) {
    testing::makeDirectory(parent);
    ::chmod(parent.c_str(), parentMode);
    giveTo(parent, parentOwner);
    testing::makeDirectory(parent + "/door");
    ::chmod((parent + "/door").c_str(), 0755);
    writeFile(parent + "/door/DOOR.CFG", readFile(door.file("DOOR.CFG")));
    writeFile(parent + "/door/MARPLEX.SCO", readFile(door.file("MARPLEX.SCO")));
  };
  makeDoorIn(p + "/home", 0755, attacker);
  makeDoorIn(p + "/pub", 0777, 0);
  makeDoorIn(p + "/sticky", 01777, 0);
  makeDoorIn(p + "/safe", 0755, 0);
  ASSERT_EQ(::symlink((p + "/safe/door").c_str(), (p + "/theirs").c_str()), 0);
  giveTo(p + "/theirs", attacker);
  ASSERT_EQ(::symlink("safe/door", (p + "/ours").c_str()), 0);
  makeDoorIn(p + "/open", 0755, 0);
  ::chmod((p + "/open/door").c_str(), 0775);
  makeDoorIn(p + "/tmp", 0755, 0);
  ::chmod((p + "/tmp/door").c_str(), 01777);

  const struct {
    const char* path;
    std::string reason;  // empty: the run goes on as root
  } cases[] = {
      {"/open/door",
       refusal(p + "/open/door", "it is owned by root and writable by group or others")},
      {"/tmp/door",
       refusal(p + "/tmp/door", "it is owned by root and writable by group or others")},
      {"/home/door",
       refusal(p + "/home/door", "it is reached through " + p + "/home, owned by user 64000, to " +
                                     p + "/home/door, owned by root")},
      {"/pub/door", refusal(p + "/pub/door", "it is reached through " + p +
                                                 "/pub, which is writable by group or others "
                                                 "and not sticky")},
      {"/theirs", refusal(p + "/safe/door", "it is reached through the symbolic link " + p +
                                                "/theirs, owned by user 64000")},
      {"/home/../safe/door", ""},
      {"/sticky/door", ""},
      {"/ours", ""},
      {"/safe/door", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FaultySystemCalls calls;
    const auto result =
        door.runCommand({"-C", p + c.path, "marplex", "door.cfg"}, "04-02-1993", calls);
    EXPECT_EQ(calls.switches, std::vector<std::string>{});
    EXPECT_EQ(result.reasons, c.reason);
    if (c.reason.empty()) {
      EXPECT_EQ(result.status, 0);
      continue;
    }
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console), refusedConsole);
    EXPECT_EQ(testing::blotAddress(result.diagnostics),
              "Permission denied in module TALMOR   at address ####:####\n");
    EXPECT_EQ(opensInDoor(calls, p + c.path), std::vector<std::size_t>{});
  }
}

// ---- The switch for real, in forked children ---------------------------------------------------

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

std::string framed(const std::string& bytes) { return std::to_string(bytes.size()) + ":" + bytes; }

std::string unframed(std::string& stream) {
  const auto colon = stream.find(':');
  if (colon == std::string::npos) return {};
  const std::size_t length = std::stoul(stream.substr(0, colon));
  std::string bytes = stream.substr(colon + 1, length);
  stream.erase(0, colon + 1 + length);
  return bytes;
}

// Runs the whole command line in a forked child with the real system calls, as root or, with
// `asUser`, as that user with its own group alone; the child's result comes back through a
// pipe. The date is the first of April 1993.
RunResult runInChild(RunHarness& door, const std::vector<std::string>& arguments,
                     std::optional<std::uint32_t> asUser) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    if (asUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*asUser) != 0 || ::setuid(*asUser) != 0)) {
      ::_exit(111);
    }
    const RunResult result = door.runCommand(arguments, "04-01-1993");
    writeAll(ends[1], framed(std::to_string(result.status)) + framed(result.console) +
                          framed(result.reasons) + framed(result.diagnostics));
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string stream;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    stream.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult result;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  result.status = std::stoi(unframed(stream));
  result.console = unframed(stream);
  result.reasons = unframed(stream);
  result.diagnostics = unframed(stream);
  return result;
}

// The console of a run whose first bulletin is refused, the report's address blotted.
std::string refusedAtTheBulletins() {
  return testing::bannerBytes() +
         ">> Extract Configuration File Info\r\n"
         ">> Check for 1st of the month\r\n"
         ">> Extracting this month's HiScore\r\n"
         ">> Writing Hall of Fame bulletins\r\n"
         "\r\nPath/File access error in line 150 of module TALMOR   at address ####:####\r\n";
}

class RealSwitchAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(isRoot()) << notRoot;
    door.writeExampleDoor();
    for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) giveTo(door.file(name), attacker);
    giveTo(door.directory.path(), attacker);
    ::chmod(door.directory.path().c_str(), 0755);
  }
  RunHarness door;
};

TEST_F(RealSwitchAsRoot, WhatARootRunCreatesBelongsToTheDoorsOwner) {
  writeFile(door.file("A.USR"), "u");
  giveTo(door.file("A.USR"), attacker);
  const auto result = runInChild(door, {"marplex", "door.cfg"}, std::nullopt);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  for (const char* name : {"TALMOR.ASC", "TALMOR.ANS"}) {
    SCOPED_TRACE(name);
    const FileState state = stateOf(door.file(name));
    EXPECT_EQ(state.user, attacker);
    EXPECT_EQ(state.group, attacker);
    EXPECT_EQ(state.mode & 0200u, 0200u);
  }
}

// In a door that its group may write, a group member may put a file of their own where the log
// goes, for the run to append to: only the door owner's own log, or a new one, is written.
TEST_F(RealSwitchAsRoot, ALogInADoorItsGroupMayWriteMustBeTheOwnersOwn) {
  ::chmod(door.directory.path().c_str(), 0775);
  const std::uint32_t member = attacker + 1;
  const struct {
    const char* what;
    std::optional<std::uint32_t> owner;  // of the log there before the run; none: no log
    bool written;
  } cases[] = {
      {"a group member's log", member, false},
      {"the door owner's log", attacker, true},
      {"no log yet", std::nullopt, true},
  };
  for (const auto& c : cases) {
    for (const std::optional<std::uint32_t> asUser :
         {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(attacker)}) {
      SCOPED_TRACE(std::string(c.what) + (asUser ? ", a run as the owner" : ", a root run"));
      for (const char* name : {"talmor.log", ".MARPLEX.MONTH", "TALMOR.ASC", "TALMOR.ANS"}) {
        ::unlink(door.file(name).c_str());
      }
      door.writeExampleDoor();
      for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) giveTo(door.file(name), attacker);
      if (c.owner) {
        writeFile(door.file("talmor.log"), "before\n");
        ::chmod(door.file("talmor.log").c_str(), 0666);
        giveTo(door.file("talmor.log"), *c.owner);
      }
      const FileState before = stateOf(door.file("talmor.log"));
      const auto result = runInChild(door, {"--log=talmor.log", "marplex", "door.cfg"}, asUser);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, testing::completeRunConsole());
      if (c.written) {
        EXPECT_EQ(result.reasons, "");
        const std::string log = readFile(door.file("talmor.log"));
        EXPECT_EQ(log.substr(0, c.owner ? 7 : 0), c.owner ? "before\n" : "");
        EXPECT_NE(log.find(" MARPLEX >> Check for 1st of the month\n"), std::string::npos) << log;
        EXPECT_EQ(stateOf(door.file("talmor.log")).user, attacker);
      } else {
        EXPECT_EQ(result.reasons,
                  "talmor: the log is not written: cannot append to talmor.log in " +
                      door.shownDirectory() + ": it belongs to user " + std::to_string(member) +
                      ", not to this run's user, in a directory that group or others can write\n");
        EXPECT_EQ(stateOf(door.file("talmor.log")), before);
      }
    }
  }
  ::unlink(door.file("talmor.log").c_str());
}

// A bulletin that an earlier run as root created belongs to root: a run that acts as the
// door's owner cannot write it, and says whose it is.
TEST_F(RealSwitchAsRoot, ARootOwnedBulletinIsNamedWithItsOwner) {
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  ::chmod(door.file("TALMOR.ASC").c_str(), 0644);
  const FileState before = stateOf(door.file("TALMOR.ASC"));
  const auto result = runInChild(door, {"marplex", "door.cfg"}, std::nullopt);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(testing::blotAddress(result.console), refusedAtTheBulletins());
  EXPECT_EQ(result.reasons,
            "talmor: TALMOR.ASC in " + door.directory.path() +
                " is owned by root, but this run acts as user 64000, the door directory's "
                "owner, and cannot write it; give it to user 64000 (chown 64000)\n"
                "talmor: cannot append to TALMOR.ASC in " +
                door.directory.path() + ": access refused\n");
  EXPECT_EQ(stateOf(door.file("TALMOR.ASC")), before);
  EXPECT_EQ(door.directory.names(),
            (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO", "TALMOR.ASC"}));
}

// Links that the door's account plants to files outside: the run, as root or as that account,
// reaches nothing that the account could not reach itself.
TEST_F(RealSwitchAsRoot, LinksToFilesOutsideReachOnlyWhatTheDoorsOwnerCould) {
  const std::string dir = door.directory.path();
  const std::string accessError = " of module TALMOR   at address ####:####\r\n";
  const std::string upToBulletins = testing::bannerBytes() +
                                    ">> Extract Configuration File Info\r\n"
                                    ">> Check for 1st of the month\r\n"
                                    ">> Extracting this month's HiScore\r\n";
  const struct {
    const char* what;
    const char* link;
    bool toSecret;  // or to the notice
    int status;
    std::string console;
    std::string reasons;
  } cases[] = {
      {"the plain bulletin to a file only root may write", "TALMOR.ASC", false, 255,
       upToBulletins + ">> Writing Hall of Fame bulletins\r\n" +
           "\r\nPath/File access error in line 150" + accessError,
       "talmor: cannot append to TALMOR.ASC in " + dir + ": access refused\n"},
      {"the score file to a root-only file", "MARPLEX.SCO", true, 0, upToBulletins,
       "talmor: no champion: MARPLEX.SCO in " + dir + " cannot be opened (access refused)\n"},
      {"the configuration file to a root-only file", "DOOR.CFG", true, 255,
       testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
           "\r\nPath/File access error in module TALMOR   at address ####:####\r\n",
       "talmor: cannot read DOOR.CFG in " + dir + ": access refused\n"},
  };
  for (const auto& c : cases) {
    for (const std::optional<std::uint32_t> asUser :
         {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(attacker)}) {
      SCOPED_TRACE(std::string(c.what) +
                   (asUser ? ", run as the door's account" : ", run as root"));
      const Victim victim;
      door.writeExampleDoor();
      for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) giveTo(door.file(name), attacker);
      ::unlink(door.file(c.link).c_str());
      const std::string target = c.toSecret ? victim.secret() : victim.notice();
      ASSERT_EQ(::symlink(target.c_str(), door.file(c.link).c_str()), 0);
      giveTo(door.file(c.link), attacker);
      const testing::Snapshot before = door.snapshot();

      const auto result = runInChild(door, {"marplex", "door.cfg"}, asUser);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(testing::blotAddress(result.console), c.console);
      EXPECT_EQ(result.reasons, c.reasons);
      victim.expectUntouched();
      EXPECT_EQ(door.snapshot(), before);
      ::unlink(door.file(c.link).c_str());
    }
  }
}

// A bulletin the door's owner cannot write is to be given to the owner only when it is a
// regular file with one link: given away, a link, a FIFO, a device or a second name of another
// file would hand the owner what it leads to. Those are to be removed.
TEST_F(RealSwitchAsRoot, OnlyARegularFileWithOneLinkIsToBeGivenAway) {
  const std::string dir = door.directory.path();
  const std::string owned = "talmor: TALMOR.ASC in " + dir + " is owned by ";
  const std::string cannot =
      ", but this run acts as user 64000, the door directory's owner, and cannot write it; ";
  const std::string refused = "talmor: cannot append to TALMOR.ASC in " + dir + ": ";
  const struct {
    const char* what;
    std::function<void(const Victim&)> make;
    std::string reasons;
  } cases[] = {
      {"a regular file of root's",
       [&](const Victim&) {
         writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
         ::chmod(door.file("TALMOR.ASC").c_str(), 0644);
       },
       owned + "root" + cannot + "give it to user 64000 (chown 64000)\n" + refused +
           "access refused\n"},
      {"root's symbolic link to a file only root may write",
       [&](const Victim& victim) {
         ASSERT_EQ(::symlink(victim.notice().c_str(), door.file("TALMOR.ASC").c_str()), 0);
       },
       owned + "root" + cannot + "it is a symbolic link: remove it (rm TALMOR.ASC)\n" + refused +
           "access refused\n"},
      {"another user's symbolic link",
       [&](const Victim& victim) {
         ASSERT_EQ(::symlink(victim.notice().c_str(), door.file("TALMOR.ASC").c_str()), 0);
         giveTo(door.file("TALMOR.ASC"), attacker + 1);
       },
       owned + "user 64001" + cannot + "it is a symbolic link: remove it (rm TALMOR.ASC)\n" +
           refused + "it is a symbolic link that belongs to another user\n"},
      {"a FIFO of root's",
       [&](const Victim&) { ASSERT_EQ(::mkfifo(door.file("TALMOR.ASC").c_str(), 0644), 0); },
       owned + "root" + cannot + "it is not a regular file: remove it (rm TALMOR.ASC)\n" + refused +
           "it is not a regular file\n"},
      {"a device of root's",
       [&](const Victim&) {
         ASSERT_EQ(::mknod(door.file("TALMOR.ASC").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
       },
       owned + "root" + cannot + "it is not a regular file: remove it (rm TALMOR.ASC)\n" + refused +
           "it is not a regular file\n"},
      {"a second name of a file of root's",
       [&](const Victim& victim) {
         ASSERT_EQ(::link(victim.notice().c_str(), door.file("TALMOR.ASC").c_str()), 0);
       },
       owned + "root" + cannot + "it has 2 links: remove it (rm TALMOR.ASC)\n" + refused +
           "access refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Victim victim;
    door.writeExampleDoor();
    for (const char* name : {"DOOR.CFG", "MARPLEX.SCO"}) giveTo(door.file(name), attacker);
    ::unlink(door.file("TALMOR.ASC").c_str());
    c.make(victim);
    const auto result = runInChild(door, {"marplex", "door.cfg"}, std::nullopt);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(testing::blotAddress(result.console),
              testing::bannerBytes() +
                  ">> Extract Configuration File Info\r\n"
                  ">> Check for 1st of the month\r\n"
                  ">> Extracting this month's HiScore\r\n"
                  ">> Writing Hall of Fame bulletins\r\n"
                  "\r\nPath/File access error in line 150 of module TALMOR   at address "
                  "####:####\r\n");
    EXPECT_EQ(result.reasons, c.reasons);
    victim.expectUntouched();
    ::unlink(door.file("TALMOR.ASC").c_str());
  }
}

// A root run acts as the door's owner: a read lock or an flock counts on the owner's file that
// grants nothing to others, and on one that others may read does not, whoever holds it: the
// door's owner, root or another account. The lock file the run makes is the owner's.
TEST_F(RealSwitchAsRoot, TheOwnersFileDecidesWhetherALockCountsWhoeverHoldsIt) {
  const std::uint32_t third = attacker + 1;
  const struct {
    const char* what;
    std::optional<uid_t> holder;
  } holders[] = {
      {"the door's owner", attacker},
      {"root", std::nullopt},
      {"another account", third},
  };
  for (const unsigned mode : {0640u, 0644u}) {
    for (const auto& h : holders) {
      for (const auto kind : {testing::LockKind::FlockShared, testing::LockKind::OfdRead,
                              testing::LockKind::PosixRead}) {
        const bool counts = mode == 0640u;
        SCOPED_TRACE(std::string(h.what) + ", " + testing::lockKindName(kind) + ", mode " +
                     std::to_string(mode));
        writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
        giveTo(door.file("TALMOR.ASC"), attacker);
        ASSERT_EQ(::chmod(door.file("TALMOR.ASC").c_str(), mode), 0);
        ::unlink(door.file(".MARPLEX.MONTH").c_str());
        ::unlink(door.file("TALMOR.ANS").c_str());
        door.writeExampleDoor();
        const testing::LockHolder locker(door.file("TALMOR.ASC"), kind,
                                         testing::HolderOptions{.user = h.holder});
        ASSERT_TRUE(locker.holding());
        const auto result = runInChild(door, {"marplex", "door.cfg"}, std::nullopt);
        if (counts) {
          EXPECT_EQ(result.status, 255);
          EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n");
          EXPECT_EQ(result.reasons, "talmor: cannot append to TALMOR.ASC in " +
                                        door.shownDirectory() +
                                        ": it is locked by another program\n");
        } else {
          EXPECT_EQ(result.status, 0);
          EXPECT_EQ(result.console, testing::completeRunConsole());
          EXPECT_EQ(result.reasons,
                    "talmor: TALMOR.ASC in " + door.shownDirectory() + " is held with " +
                        (kind == testing::LockKind::FlockShared ? "a shared flock"
                         : kind == testing::LockKind::OfdRead   ? "an OFD read lock"
                                                                : "a POSIX read lock") +
                        ", which does not count, as the file grants others access (mode 0644): "
                        "the run goes on without a lock of its own on it; a read lock or an flock "
                        "counts on a file that grants nothing to others (chmod o=)\n");
        }
        const FileState lockFile = stateOf(door.file(".TALMOR.LCK"));
        EXPECT_EQ(lockFile.user, attacker);
        EXPECT_EQ(lockFile.mode & 07777u, 0600u);
      }
    }
  }
}

// A bulletin without a write permission bit is read-only to every run, real or dry, whoever
// runs it: root, which could write it, the door's owner, whose open its mode refuses, and
// another account. Each says so in the same reason line, and changes nothing.
TEST_F(RealSwitchAsRoot, AReadOnlyBulletinIsSaidToBeReadOnlyWhoeverRunsIt) {
  const std::uint32_t third = attacker + 1;
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  giveTo(door.file("TALMOR.ASC"), attacker);
  ::chmod(door.file("TALMOR.ASC").c_str(), 0444);
  const testing::Snapshot before = door.snapshot();
  const std::string readOnly =
      "talmor: cannot append to TALMOR.ASC in " + door.shownDirectory() + ": it is read-only\n";
  // The dry run looks at the directory without its lock, as no run has made the lock file.
  const std::string unlocked =
      "talmor: the dry run goes on without the lock of the door directory: it has no lock file "
      ".TALMOR.LCK yet\n";
  const struct {
    const char* what;
    std::optional<std::uint32_t> asUser;
  } runners[] = {
      {"root", std::nullopt},
      {"the door's owner", attacker},
      {"another account", third},
  };
  for (const auto& r : runners) {
    for (const bool dry : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (dry ? ", a dry run" : ", a real run"));
      std::vector<std::string> arguments{"marplex", "door.cfg"};
      if (dry) arguments.insert(arguments.begin(), "-n");
      const auto result = runInChild(door, arguments, r.asUser);
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(testing::blotAddress(result.console), refusedAtTheBulletins());
      EXPECT_EQ(result.reasons, (dry ? unlocked : "") + readOnly);
      ::unlink(door.file(".TALMOR.LCK").c_str());  // the lock file a run leaves
      EXPECT_EQ(door.snapshot(), before);
    }
  }
}

// Root's lock file, which the door's owner cannot open, is made again as the owner's.
TEST_F(RealSwitchAsRoot, ALockFileTheDoorsOwnerCannotOpenIsMadeAgain) {
  door.writeLockFile();  // root's, 0600
  const auto result = runInChild(door, {"marplex", "door.cfg"}, std::nullopt);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons,
            "talmor: the lock file .TALMOR.LCK cannot be opened (access refused): it is removed "
            "and made again\n");
  const FileState lockFile = stateOf(door.file(".TALMOR.LCK"));
  EXPECT_EQ(lockFile, (FileState{"", 0600, attacker, attacker}));
}

}  // namespace
}  // namespace talmor
