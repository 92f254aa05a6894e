// A door directory that another account can write: whatever that account plants there (links
// to files outside, FIFOs, devices, journals), a run reads, writes and deletes nothing outside
// the directory, and acts on no journal but its own. The planting account is an unused user
// number; files are given to it with chown, which needs root (as in CI).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "files/journal/rollback_journal.h"
#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::blotAddress;
using testing::readFile;
using testing::RunHarness;
using testing::RunResult;
using testing::Snapshot;
using testing::writeFile;

constexpr uid_t attacker = 64001;

// A file outside the door directory that a root run could reach: its bytes, modes and owners.
struct Victim {
  std::string bytes;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const Victim&) const = default;
};

Victim victimOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {"<missing>", 0, 0, 0};
  return {readFile(path), info.st_mode, info.st_uid, info.st_gid};
}

// Every entry of a directory: a regular file's bytes, what any other entry is (never opened).
// The door's lock file as a run makes it (empty, 0600, of the user the run acts as) is left
// out: the lock file tests look at it.
Snapshot entriesOf(const std::string& directory) {
  Snapshot entries;
  std::vector<std::string> names;
  realSystemCalls().listDirectory(directory, names);
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (name == ".TALMOR.LCK" && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
        info.st_size == 0) {
      continue;
    }
    std::string& entry = entries[name];
    entry = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " ";
    if (S_ISREG(info.st_mode)) {
      entry += readFile(path);
    } else if (S_ISLNK(info.st_mode)) {
      std::string target(4096, '\0');
      const auto length = ::readlink(path.c_str(), target.data(), target.size());
      entry += "-> " + target.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
    }
  }
  return entries;
}

class HostileDirectoryAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "giving files to another account needs root";
    door.writeExampleDoor();
    writeFile(door.file("A.USR"), "u");
    writeFile(victim(), "root's own\r\n");
    ASSERT_EQ(::chmod(victim().c_str(), 0440), 0);
  }
  std::string victim() const { return outside / "victim"; }
  // A symbolic link in the door directory to `target`, belonging to `owner`.
  void plantLink(const std::string& name, const std::string& target, uid_t owner = attacker) {
    ASSERT_EQ(::symlink(target.c_str(), door.file(name).c_str()), 0);
    ASSERT_EQ(::lchown(door.file(name).c_str(), owner, owner), 0);
  }
  // The run, with the victim checked to be as it was.
  RunResult run(const std::string& date) {
    const Victim before = victimOf(victim());
    RunResult result = door.run("MARPLEX DOOR.CFG", date);
    EXPECT_EQ(victimOf(victim()), before);
    return result;
  }

  RunHarness door;
  testing::TempDirectory outside;
};

const std::string banner = testing::bannerBytes();
const std::string toConfig = banner + ">> Extract Configuration File Info\r\n";
const std::string toScore = toConfig +
                            ">> Check for 1st of the month\r\n"
                            ">> Extracting this month's HiScore\r\n";
const std::string toBulletins = toScore + ">> Writing Hall of Fame bulletins\r\n";
const std::string dayMessage = toConfig +
                               ">> Check for 1st of the month\r\n"
                               "\r\n    Only runs on 1st of the month !\r\n";

std::string report(const std::string& line) {
  return "\r\n" + line + " module TALMOR   at address ####:####\r\n";
}

// Another account's link in the door directory is refused as access denied for its kind, and
// nothing it leads to is read or written; the door directory stays as it was.
TEST_F(HostileDirectoryAsRoot, AnotherAccountsLinkIsRefusedForItsKind) {
  const std::string noScore =
      "talmor: no champion: MARPLEX.SCO in " + door.directory.path() +
      " cannot be opened (it is a symbolic link that belongs to another user)\n";
  const std::string foreignLink = ": it is a symbolic link that belongs to another user\n";
  const struct {
    const char* name;
    std::string console;
    int status;
    std::string reasons;
  } cases[] = {
      {"DOOR.CFG", toConfig + report("Path/File access error in"), 255,
       "talmor: cannot read DOOR.CFG in " + door.directory.path() + foreignLink},
      {"MARPLEX.SCO", toScore, 0, noScore},
      {"TALMOR.ASC", toBulletins + report("Path/File access error in line 150 of"), 255,
       "talmor: cannot append to TALMOR.ASC in " + door.directory.path() + foreignLink},
      {"TALMOR.ANS", toBulletins + report("Path/File access error in line 150 of"), 255,
       "talmor: cannot append to TALMOR.ANS in " + door.directory.path() + foreignLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string keep = door.file(std::string(c.name) + ".KEEP");
    ::rename(door.file(c.name).c_str(), keep.c_str());
    plantLink(c.name, victim());
    const Snapshot before = entriesOf(door.directory.path());
    const RunResult result = run("04-01-1993");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(blotAddress(result.console), c.console);
    EXPECT_EQ(result.reasons, c.reasons);
    EXPECT_EQ(entriesOf(door.directory.path()), before);
    ::unlink(door.file(c.name).c_str());
    ::rename(keep.c_str(), door.file(c.name).c_str());
    ::unlink(door.file("TALMOR.ASC").c_str());
    ::unlink(door.file("TALMOR.ANS").c_str());
  }
}

// The run's own links and root's are followed, as a bulletin linked in from the board's files.
TEST_F(HostileDirectoryAsRoot, ALinkOfTheRunsUserOrRootIsFollowed) {
  writeFile(outside / "HALL.ASC", "OLD\r\n");
  plantLink("TALMOR.ASC", outside / "HALL.ASC", 0);
  const RunResult result = run("04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(outside / "HALL.ASC").substr(0, 5), "OLD\r\n");
  EXPECT_GT(readFile(outside / "HALL.ASC").size(), 5u);
  EXPECT_FALSE(testing::exists(door.file("A.USR")));
}

// A FIFO or a device is never opened: the name is refused as for a file of no regular kind.
TEST_F(HostileDirectoryAsRoot, AFifoOrADeviceIsRefusedUnopened) {
  const struct {
    const char* what;
    const char* name;
    std::function<int(const std::string&)> make;
    std::string console;
    int status;
  } cases[] = {
      {"FIFO as the plain bulletin", "TALMOR.ASC",
       [](const std::string& path) { return ::mkfifo(path.c_str(), 0666); },
       toBulletins + report("Path/File access error in line 150 of"), 255},
      {"root's link to a device as the ANSI bulletin", "TALMOR.ANS",
       [](const std::string& path) { return ::symlink("/dev/null", path.c_str()); },
       toBulletins + report("Path/File access error in line 150 of"), 255},
      {"device as the configuration file", "DOOR.CFG",
       [](const std::string& path) {
         return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3));
       },
       toConfig + report("Path/File access error in"), 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ::unlink(door.file(c.name).c_str());
    if (c.make(door.file(c.name)) != 0) {
      std::printf("cannot make %s here: %s\n", c.what, std::strerror(errno));
      continue;
    }
    const Snapshot before = entriesOf(door.directory.path());
    const RunResult result = run("04-01-1993");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(blotAddress(result.console), c.console);
    EXPECT_EQ(entriesOf(door.directory.path()), before);
    ::unlink(door.file(c.name).c_str());
    ::unlink(door.file("TALMOR.ASC").c_str());
    ::unlink(door.file("TALMOR.ANS").c_str());
  }
}

// A journal as a run that stopped while it wrote the plain bulletin leaves it.
std::string journalOfAStoppedRun(RunHarness& door) {
  TextFiles stopped(realSystemCalls(), door.directory.path());
  stopped.openDoorDirectory();
  stopped.beginAppendJournal({"TALMOR.ASC", "TALMOR.ANS"});
  stopped.openForAppending("TALMOR.ASC");
  stopped.writeLine("HALF");
  stopped.writeAppends();  // stopped before the journal goes
  return readFile(door.file(rollbackJournalName));
}

void putJournal(RunHarness& door, const std::string& bytes, uid_t owner, mode_t mode) {
  const std::string path = door.file(rollbackJournalName);
  ::unlink(path.c_str());
  writeFile(path, bytes);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A journal that is not the run's own is never acted on: it and every file stay as they are,
// and the run is reported, saying which journal and why.
TEST_F(HostileDirectoryAsRoot, AJournalNotTheRunsOwnIsLeftUntouched) {
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  const std::string genuine = journalOfAStoppedRun(door);
  ::unlink(door.file(rollbackJournalName).c_str());
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  const std::string foreign =
      "talmor: the journal .TALMOR.JNL in " + door.directory.path() + " is not this run's own (";
  const std::string left =
      "): it is left as it is and nothing is put back; remove it if no run of this user's was "
      "cut off\n";
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      {"another account's, with the bulletin a link to a victim",
       [&] {
         ::unlink(door.file("TALMOR.ASC").c_str());
         plantLink("TALMOR.ASC", victim());
         putJournal(door, genuine, attacker, 0600);
       },
       "it belongs to user 64001, neither this run's user nor root"},
      {"root's, but writable by others", [&] { putJournal(door, genuine, 0, 0666); },
       "it is writable by group or others"},
      {"root's, but writable by the group", [&] { putJournal(door, genuine, 0, 0620); },
       "it is writable by group or others"},
      {"a link to root's journal elsewhere",
       [&] {
         writeFile(outside / "JNL", genuine);
         ASSERT_EQ(::chmod((outside / "JNL").c_str(), 0600), 0);
         plantLink(rollbackJournalName, outside / "JNL");
       },
       "it is a symbolic link"},
      {"a second name of a journal",
       [&] {
         putJournal(door, genuine, 0, 0600);
         ASSERT_EQ(::link(door.file(rollbackJournalName).c_str(), (outside / "JNL2").c_str()), 0);
       },
       "it has 2 links"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(door.file(rollbackJournalName).c_str(), 0600), 0); },
       "it is not a regular file"},
      {"root's, in a format this version does not write",
       [&] {
         putJournal(door,
                    std::string("TALMOR ROLLBACK JOURNAL 1\r\n") + std::string(40, '\0'), 0,
                    0600);
       },
       "it is not in the format of this version's journals"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const Snapshot before = entriesOf(door.directory.path());
    const RunResult result = run("04-02-1993");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(blotAddress(result.console), toConfig + report("Permission denied in"));
    EXPECT_EQ(result.reasons, foreign + c.why + left);
    EXPECT_EQ(entriesOf(door.directory.path()), before);
    ::unlink(door.file(rollbackJournalName).c_str());
    ::unlink((outside / "JNL2").c_str());
    ::unlink(door.file("TALMOR.ASC").c_str());
    writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  }
}

// The run's own journal that no longer fits its bulletins is removed, nothing is put back and
// the run goes on.
TEST_F(HostileDirectoryAsRoot, TheRunsOwnJournalThatNoLongerFitsIsRemoved) {
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  const std::string genuine = journalOfAStoppedRun(door);
  const std::string stale = "talmor: the journal .TALMOR.JNL in " + door.directory.path() +
                            " no longer matches the bulletins (";
  const std::string removed = "): it is removed and nothing is put back\n";
  // The genuine journal with the plain bulletin's old length made 1 TiB.
  AppendOrigin huge = (*decodeJournal(genuine))[0];
  huge.length = std::int64_t{1} << 40;
  huge.start = huge.length;
  huge.replaced.clear();
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      {"a journal of an earlier month, put back after that month's bulletins were written",
       [&] {
         ::unlink(door.file(rollbackJournalName).c_str());
         writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n" + std::string(24, ' ') +
                                                "03/93  ANNA MARIA DE LA.CRUZ  875\r\n");
         putJournal(door, genuine, 0, 0600);
       },
       "TALMOR.ASC is 70 bytes long, which the interrupted run cannot have left (11 to 17 "
       "bytes)"},
      {"a bulletin replaced since",
       [&] {
         // As an editor saves it: a new file put in its place.
         writeFile(door.file("NEW.TMP"), "OLD PLAIN\r\n");
         ASSERT_EQ(::rename(door.file("NEW.TMP").c_str(), door.file("TALMOR.ASC").c_str()), 0);
         putJournal(door, genuine, 0, 0600);
       },
       "TALMOR.ASC is not the file it was written for"},
      {"lengths of 1 TiB",
       [&] {
         FileStatus info;
         ASSERT_EQ(realSystemCalls().stat(door.file("TALMOR.ASC"), false, info), 0);
         huge.identity = info.identity;
         putJournal(door, encodeJournal({huge}), 0, 0600);
       },
       "TALMOR.ASC is 11 bytes long, which the interrupted run cannot have left "
       "(1099511627776 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    Snapshot expected = entriesOf(door.directory.path());
    expected.erase(rollbackJournalName);
    const RunResult result = run("04-02-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, dayMessage);
    EXPECT_EQ(result.reasons, stale + c.why + removed);
    EXPECT_EQ(entriesOf(door.directory.path()), expected);
  }
}

// The run's own journal naming a bulletin that an append would refuse now: nothing changes,
// the journal stays for a later run, and the run is reported.
TEST_F(HostileDirectoryAsRoot, AJournalWhoseBulletinIsRefusedNowStays) {
  const std::string left = "talmor: the journal .TALMOR.JNL in " + door.directory.path() +
                           " of a run that was cut off cannot be taken back now (";
  const std::string rest = "): it is left for the next run and nothing is changed\n";
  const struct {
    const char* what;
    std::function<void()> refuse;
    std::function<void()> allow;
    std::string console;
    std::string why;
  } cases[] = {
      {"read-only", [&] { ::chmod(door.file("TALMOR.ASC").c_str(), 0444); },
       [&] { ::chmod(door.file("TALMOR.ASC").c_str(), 0644); },
       toConfig + report("Path/File access error in"), "TALMOR.ASC is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
    journalOfAStoppedRun(door);
    c.refuse();
    const Snapshot before = entriesOf(door.directory.path());
    const RunResult result = run("04-02-1993");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(blotAddress(result.console), c.console);
    EXPECT_EQ(result.reasons, left + c.why + rest);
    EXPECT_EQ(entriesOf(door.directory.path()), before);
    c.allow();
    const RunResult next = run("04-02-1993");
    EXPECT_EQ(next.reasons,
              "talmor: a run was cut off while it wrote the bulletins: they are put back as they "
              "were before it\n");
    EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n");
  }
  // Locked by another program, of each kind.
  for (const auto kind : {testing::LockKind::PosixWrite, testing::LockKind::OfdRead,
                          testing::LockKind::FlockShared}) {
    SCOPED_TRACE(testing::lockKindName(kind));
    writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
    // Nothing granted to others: any lock on it counts.
    ASSERT_EQ(::chmod(door.file("TALMOR.ASC").c_str(), 0600), 0);
    journalOfAStoppedRun(door);
    const Snapshot before = entriesOf(door.directory.path());
    {
      testing::LockHolder holder(door.file("TALMOR.ASC"), kind);
      ASSERT_TRUE(holder.holding());
      const RunResult result = run("04-02-1993");
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(blotAddress(result.console), toConfig + report("Permission denied in"));
      EXPECT_EQ(result.reasons, left + "TALMOR.ASC is locked by another program" + rest);
      EXPECT_EQ(entriesOf(door.directory.path()), before);
    }
    EXPECT_EQ(run("04-02-1993").status, 0);
    EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n");
  }
}

// A journal is created for the run's user alone: it holds the bulletins' tails.
TEST_F(HostileDirectoryAsRoot, TheJournalIsTheRunsUsersAlone) {
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  ::umask(0);
  journalOfAStoppedRun(door);
  ::umask(022);
  struct stat info {};
  ASSERT_EQ(::lstat(door.file(rollbackJournalName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The same plants against a run as the door's own account, in a directory its group can write:
// another member of the group reaches none of the account's files outside the directory.
TEST_F(HostileDirectoryAsRoot, AnotherGroupMembersPlantsDoNotReachTheDoorAccountsFiles) {
  constexpr uid_t doorAccount = 64002;
  const std::string profile = outside / "profile";
  writeFile(profile, "the account's own\n");
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  const std::string genuine = journalOfAStoppedRun(door);
  ::unlink(door.file(rollbackJournalName).c_str());
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  for (const std::string& path : {outside.path(), profile, door.directory.path()}) {
    ASSERT_EQ(::chown(path.c_str(), doorAccount, doorAccount), 0);
  }
  ASSERT_EQ(::chmod(door.directory.path().c_str(), 0775), 0);
  for (const auto& [name, bytes] : door.snapshot()) {
    ASSERT_EQ(::chown(door.file(name).c_str(), doorAccount, doorAccount), 0);
  }
  const struct {
    const char* what;
    std::function<void()> plant;
    int status;
    std::string reasons;
  } cases[] = {
      {"a link as the plain bulletin",
       [&] {
         ::unlink(door.file("TALMOR.ASC").c_str());
         plantLink("TALMOR.ASC", profile);
       },
       255,
       "talmor: cannot append to TALMOR.ASC in " + door.directory.path() +
           ": it is a symbolic link that belongs to another user\n"},
      {"a link as the ANSI bulletin", [&] { plantLink("TALMOR.ANS", profile); }, 255,
       "talmor: cannot append to TALMOR.ANS in " + door.directory.path() +
           ": it is a symbolic link that belongs to another user\n"},
      {"a journal with a link as the plain bulletin",
       [&] {
         ::unlink(door.file("TALMOR.ASC").c_str());
         plantLink("TALMOR.ASC", profile);
         putJournal(door, genuine, attacker, 0600);
       },
       255,
       "talmor: the journal .TALMOR.JNL in " + door.directory.path() +
           " is not this run's own (it belongs to user 64001, neither this run's user nor root): "
           "it is left as it is and nothing is put back; remove it if no run of this user's was "
           "cut off\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const Victim before = victimOf(profile);
    const Snapshot doorBefore = entriesOf(door.directory.path());
    // The run in a child that has become the door's account for good.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeEnds[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(doorAccount) != 0 ||
          ::setuid(doorAccount) != 0) {
        ::_exit(100);
      }
      const RunResult result = door.run("MARPLEX DOOR.CFG", "04-01-1993");
      const std::string said = std::to_string(result.status) + "\n" + result.reasons;
      const auto written = ::write(pipeEnds[1], said.data(), said.size());
      ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 101);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
      said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, std::to_string(c.status) + "\n" + c.reasons);
    EXPECT_EQ(victimOf(profile), before);
    EXPECT_EQ(entriesOf(door.directory.path()), doorBefore);
    ::unlink(door.file(rollbackJournalName).c_str());
    ::unlink(door.file("TALMOR.ANS").c_str());
    ::unlink(door.file("TALMOR.ASC").c_str());
    writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
    ASSERT_EQ(::chown(door.file("TALMOR.ASC").c_str(), doorAccount, doorAccount), 0);
  }
}

}  // namespace
}  // namespace talmor
