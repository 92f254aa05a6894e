// Whose locks a run honours: a write lock always; a read lock or an flock only while a process
// of the run's user or of root holds it, whoever took it. Real holders of another account, of
// root, and a child that outlived the process that locked, on every file a run opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/lock_holder.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::blotAddress;
using testing::HolderOptions;
using testing::LockHolder;
using testing::LockKind;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

constexpr uid_t otherAccount = 64123;  // no account: a number of its own

constexpr LockKind everyKind[] = {LockKind::PosixWrite,     LockKind::PosixRead,
                                  LockKind::OfdWrite,       LockKind::OfdRead,
                                  LockKind::FlockExclusive, LockKind::FlockShared};

// The console of a run up to the reading of the score file. A run refused the score file ends
// exactly here, and one refused a bulletin goes on from here.
const std::string consoleToScore = testing::bannerBytes() +
                                   ">> Extract Configuration File Info\r\n"
                                   ">> Check for 1st of the month\r\n"
                                   ">> Extracting this month's HiScore\r\n";

// An exclusive flock is left out on purpose: flock needs no write access to the file, so a mere
// reader can take one, while a POSIX or OFD write lock needs a descriptor open for writing.
bool isWriteLock(LockKind kind) { return kind == LockKind::PosixWrite || kind == LockKind::OfdWrite; }
// POSIX locks belong to a process and are not inherited across fork. OFD locks and flocks belong
// to the open file description, so a child that inherited the descriptor keeps them.
bool isPosix(LockKind kind) { return kind == LockKind::PosixWrite || kind == LockKind::PosixRead; }

// The words a run uses for a lock it does not honour. Write locks are always honoured, so their
// "?" reaches no expected text.
const char* wordsFor(LockKind kind) {
  switch (kind) {
    case LockKind::PosixRead:
      return "a POSIX read lock";
    case LockKind::OfdRead:
      return "an OFD read lock";
    case LockKind::FlockExclusive:
      return "an exclusive flock";
    case LockKind::FlockShared:
      return "a shared flock";
    default:
      return "?";
  }
}

// In the third case root takes the lock and another account's child is left holding it, which
// tells who took a lock apart from who holds it now.
enum class Holder { OtherAccount, Root, OutlivedByOtherAccount };
const char* holderName(Holder holder) {
  switch (holder) {
    case Holder::OtherAccount:
      return "another account";
    case Holder::Root:
      return "root, the door's user";
    case Holder::OutlivedByOtherAccount:
      return "another account's child of root's locker";
  }
  return "?";
}

TEST(LockHoldersAsRoot, OnlyWriteLocksAndTheLocksOfTheRunsOwnAreHonoured) {
  // The run's user is root here, so Holder::Root stands both for the run's own user and for root.
  ASSERT_EQ(::geteuid(), 0u) << "holding a lock as another account needs root";
  const char* files[] = {".", "DOOR.CFG", "MARPLEX.SCO", "TALMOR.ASC", "TALMOR.ANS", "A.USR"};
  for (const char* file : files) {
    for (const Holder holder : {Holder::OtherAccount, Holder::Root, Holder::OutlivedByOtherAccount}) {
      for (const LockKind kind : everyKind) {
        const std::string name = file;
        if (name == "." && isWriteLock(kind)) continue;  // no one can open it for writing
        SCOPED_TRACE(name + ", " + testing::lockKindName(kind) + ", " + holderName(holder));
        // Each combination gets a fresh door, since a run deletes files and appends to the
        // bulletins.
        RunHarness door;
        door.writeExampleDoor();
        writeFile(door.file("A.USR"), "u");
        writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
        writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");
        HolderOptions options;
        if (holder != Holder::Root) options.user = otherAccount;
        options.outlived = holder == Holder::OutlivedByOtherAccount;
        // Declared after the door, so the lock is held through the run and all the checks, and is
        // let go before the door is destroyed.
        LockHolder locker(name == "." ? door.directory.path() : door.file(name), kind, options);
        ASSERT_TRUE(locker.holding());
        const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993");

        // What stands: a POSIX lock goes with the process that took it.
        const bool gone = options.outlived && isPosix(kind);
        // A lock on the directory itself is expected to change nothing, so it counts as not
        // standing.
        const bool stands = name != "." && !gone;
        // An OFD read lock that root took but only the other account's child still holds is not
        // honoured: the holder decides.
        const bool trusted = isWriteLock(kind) || holder == Holder::Root;
        const std::string words = std::string(wordsFor(kind)) + " of user " +
                                  std::to_string(otherAccount) + " (process " +
                                  std::to_string(locker.process()) + ")";
        const std::string notHonoured =
            ", which is not honoured, as neither this run's user nor root holds it: ";
        // Reading and appending: another reader's shared flock is in no reader's way.
        const bool deleted = name == "MARPLEX.SCO" || name == "A.USR";
        const bool opened = name != "." && name != "A.USR";
        // Whether the lock meets the one the run wants when it opens the file. A shared flock does
        // so only on the two bulletins; the other kinds do so on every file opened. A.USR is only
        // deleted, so a lock on it matters at the deletion alone.
        const bool inReadersWay =
            stands && opened && !(kind == LockKind::FlockShared && deleted) &&
            !(kind == LockKind::FlockShared && name == "DOOR.CFG");
        // The run completes here. For another account's OFD read lock on MARPLEX.SCO two lines are
        // expected, one for the reading and one for the deletion; for its shared flock there, only
        // the deletion line.
        if (!(inReadersWay && trusted)) {
          std::string reasons;
          if (inReadersWay) {
            reasons += "talmor: " + name + " in " + door.shownDirectory() + " is held with " +
                       words + notHonoured + "the run goes on without a lock of its own on it\n";
          }
          if (stands && deleted) {
            // An honoured lock can still get here: root's shared flock on MARPLEX.SCO lets the run
            // read the file but keeps it from being deleted, and the status stays 0.
            reasons += trusted ? "talmor: " + name + " was not deleted: locked by another program\n"
                               : "talmor: " + name + " is held with " + words + notHonoured +
                                     "it was deleted all the same\n";
          }
          EXPECT_EQ(result.status, 0);
          EXPECT_EQ(result.console, testing::completeRunConsole());
          EXPECT_EQ(readFile(door.file("TALMOR.ASC")),
                    "OLD PLAIN\r\n" + std::string(24, ' ') +
                        "03/93  ANNA MARIA DE LA.CRUZ  875\r\n");
          EXPECT_EQ(result.reasons, reasons);
          // Only the score file and A.USR are deleted, and each stays if an honoured lock still
          // stands on it. A POSIX lock whose process has ended keeps neither.
          EXPECT_EQ(testing::exists(door.file(name)), !deleted || (stands && trusted));
          continue;
        }
        // Honoured, as any lock was before: the file is refused.
        const std::string refused = "\r\nPermission denied in ";
        if (name == "DOOR.CFG") {
          EXPECT_EQ(result.status, 255);
          EXPECT_EQ(blotAddress(result.console),
                    testing::bannerBytes() + ">> Extract Configuration File Info\r\n" + refused +
                        "module TALMOR   at address ####:####\r\n");
        } else if (name == "MARPLEX.SCO") {
          EXPECT_EQ(result.status, 0);
          EXPECT_EQ(result.console, consoleToScore);
        } else {
          EXPECT_EQ(result.status, 255);
          EXPECT_EQ(blotAddress(result.console),
                    consoleToScore + ">> Writing Hall of Fame bulletins\r\n" + refused +
                        "line 150 of module TALMOR   at address ####:####\r\n");
        }
        // Both bulletins must be untouched even if just one is locked: with TALMOR.ANS refused,
        // TALMOR.ASC may not have gained its entry already.
        EXPECT_EQ(readFile(door.file("TALMOR.ASC")), "OLD PLAIN\r\n");
        EXPECT_EQ(readFile(door.file("TALMOR.ANS")), "OLD ANSI\r\n");
      }
    }
  }
}

// A dry run judges the locks as a run does, and says the same of those it does not honour.
TEST(LockHoldersAsRoot, ADryRunSaysWhatARunWouldNotHonour) {
  ASSERT_EQ(::geteuid(), 0u) << "holding a lock as another account needs root";
  RunHarness door;
  door.writeExampleDoor();
  // Without a lock file the dry run would add a line about going on unlocked, and the reasons
  // below would not match.
  door.writeLockFile();
  writeFile(door.file("A.USR"), "u");
  writeFile(door.file("TALMOR.ASC"), "OLD PLAIN\r\n");
  // One lock for each kind of message: this one is in the way of opening the bulletin, the next
  // only of deleting A.USR.
  const LockHolder bulletin(door.file("TALMOR.ASC"), LockKind::OfdRead,
                            HolderOptions{.user = otherAccount});
  const LockHolder data(door.file("A.USR"), LockKind::FlockShared,
                        HolderOptions{.user = otherAccount});
  ASSERT_TRUE(bulletin.holding());
  ASSERT_TRUE(data.holding());
  // Taken once both locks are held, so that a difference afterwards can come only from the dry
  // run.
  const auto before = door.snapshot();
  const auto result = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(door.snapshot(), before);
  const std::string notHonoured =
      ", which is not honoured, as neither this run's user nor root holds it: ";
  // The bulletin's line comes before the deletion's, as in a run, but the deletion is worded as
  // what would happen.
  EXPECT_EQ(result.reasons,
            "talmor: TALMOR.ASC in " + door.shownDirectory() +
                " is held with an OFD read lock of user " + std::to_string(otherAccount) +
                " (process " + std::to_string(bulletin.process()) + ")" + notHonoured +
                "the run goes on without a lock of its own on it\n"
                "talmor: A.USR is held with a shared flock of user " +
                std::to_string(otherAccount) + " (process " + std::to_string(data.process()) +
                ")" + notHonoured + "it would be deleted all the same\n");
  // The plan still lists A.USR, and first, because the lock on it is not honoured.
  EXPECT_NE(result.console.find("Delete, in this order:\r\n  A.USR\r\n"), std::string::npos)
      << result.console;
}

}  // namespace
}  // namespace talmor

