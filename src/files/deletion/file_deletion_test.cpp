/*
 * Tests the deletion by patterns on real files in temporary directories, looking at what is still
 * there afterwards and at what left() reports. Where a refusal has to be forced or system calls
 * counted, a FaultySystemCalls is put under a DirectoryNames of the test's own. Locks come from a
 * LockHolder, which plays the other program.
 */
#include "files/deletion/file_deletion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/locks/held_locks.h"
#include "files/paths/directory_names.h"
#include "host/system_calls.h"
#include "support/failures.h"
#include "support/faulty_system_calls.h"
#include "support/lock_holder.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::Call;
using testing::failureOf;
using testing::FaultySystemCalls;
using testing::LockKind;
using testing::TempDirectory;
using testing::writeFile;
using Names = std::vector<std::string>;

// "x.y.USR" and "A.USR.BAK" turn on the last dot: the first has the extension USR, the second BAK.
// "\xe9.USR" shows that a byte outside ASCII passes under "*".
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
  // A "?" takes exactly one character, so the C of ABC is left over, while "T*" takes all of TXT.
  EXPECT_TRUE(matchesPattern("AB.TXT", "A?.T*"));
  EXPECT_FALSE(matchesPattern("ABC.TXT", "A?.T*"));
}

const LockKind allLockKinds[] = {LockKind::PosixWrite,     LockKind::PosixRead,
                                 LockKind::OfdWrite,       LockKind::OfdRead,
                                 LockKind::FlockExclusive, LockKind::FlockShared};

// The tests name a pattern by its position here: 0 is "*.USR", 1 "*.SCO", 2 "*.INX" and 3 "*.SAV".
const std::vector<std::string> reset = {"*.USR", "*.SCO", "*.INX", "*.SAV"};

class FileDeletion : public ::testing::Test {
 protected:
  // The order matters: deletion keeps a reference to names and takes the path of dir, so both have
  // to be constructed first. The directory is listed at the first deleteMatching, so a test writes
  // its files before that.
  TempDirectory dir;
  DirectoryNames names{realSystemCalls()};
  PatternDeletion deletion{names, dir.path(), reset};
};

TEST_F(FileDeletion, DeletesOrdinaryMatchesOnly) {
  for (const char* name :
       {"A.USR", "b.usr", "C D.Usr", "x.y.USR", "KEEP.TXT", "USR", ".HIDDEN.USR"}) {
    writeFile(dir / name, name);
  }
  testing::makeDirectory(dir / "DIR.USR");
  // The link leads to a regular file, yet neither it nor KEEP.TXT may go: entries are examined
  // without following links.
  ASSERT_EQ(::symlink("KEEP.TXT", (dir / "LINK.USR").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "PIPE.USR").c_str(), 0644), 0);
  deletion.deleteMatching(0);
  EXPECT_EQ(dir.names(),
            (Names{".HIDDEN.USR", "DIR.USR", "KEEP.TXT", "LINK.USR", "PIPE.USR", "USR"}));
  EXPECT_TRUE(deletion.left().empty());
}

TEST_F(FileDeletion, NothingToDeleteIsFileNotFound) {
  writeFile(dir / "KEEP.TXT", "");
  testing::makeDirectory(dir / "DIR.USR");
  // DIR.USR matches by name but is no regular file, which ends in the same failure as pattern 1,
  // where no name matches at all.
  EXPECT_EQ(failureOf([&] { deletion.deleteMatching(0); }), failure::FileNotFound);
  EXPECT_EQ(failureOf([&] { deletion.deleteMatching(1); }), failure::FileNotFound);
}

TEST_F(FileDeletion, StopsAtAReadOnlyMatchWhoeverRunsItAndNamesWhatItLeft) {
  for (const char* name : {"A.USR", "B.USR", "C.USR", "D.USR"}) writeFile(dir / name, "");
  // Sorted between C.USR and D.USR, the directory is missing from left() because only regular
  // files are listed after the stop.
  testing::makeDirectory(dir / "CC.USR");
  testing::setMode(dir / "B.USR", 0444);
  EXPECT_EQ(failureOf([&] { deletion.deleteMatching(0); }), failure::PathFileAccessError);
  EXPECT_EQ(dir.names(), (Names{"B.USR", "C.USR", "CC.USR", "D.USR"}));
  EXPECT_EQ(deletion.left(),
            (std::vector<LeftFile>{{"B.USR", "read-only"}, {"C.USR", ""}, {"D.USR", ""}}));
}

TEST_F(FileDeletion, DeletesInByteOrderAndStopsAtARefusal) {
  const struct {
    int error;
    std::int16_t number;
    const char* reason;
  } cases[] = {{EACCES, failure::PathFileAccessError, "access refused"},
               {EPERM, failure::PathFileAccessError, "access refused"},
               {EBUSY, failure::FileNotFound, "in use"},
               {EIO, failure::FileNotFound, "the device reported an I/O error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const char* name : {"b.usr", "A.USR", "C.USR", "a.usr"}) writeFile(dir / name, "");
    FaultySystemCalls calls;
    // The second unlink is refused. In byte order the files are A.USR, C.USR, a.usr, b.usr, so the
    // refusal falls on C.USR.
    calls.failCall(2, c.error, Call::Unlink);
    DirectoryNames faultyNames(calls);
    PatternDeletion faulty(faultyNames, dir.path(), reset);
    EXPECT_EQ(failureOf([&] { faulty.deleteMatching(0); }), c.number);
    EXPECT_EQ(dir.names(), (Names{"C.USR", "a.usr", "b.usr"}));
    EXPECT_EQ(faulty.left(),
              (std::vector<LeftFile>{{"C.USR", c.reason}, {"a.usr", ""}, {"b.usr", ""}}));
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
  DirectoryNames counted(calls);
  PatternDeletion once(counted, dir.path(), reset);
  for (std::size_t pattern = 0; pattern < 3; ++pattern) once.deleteMatching(pattern);
  // A.USR is still among the matches kept, but its name is now empty, so the repeat finds nothing;
  // pattern 3 had no matches from the start.
  EXPECT_EQ(failureOf([&] { once.deleteMatching(0); }), failure::FileNotFound);
  EXPECT_EQ(failureOf([&] { once.deleteMatching(3); }), failure::FileNotFound);
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::List), 1);
  EXPECT_EQ(dir.names(), (Names{"KEEP.TXT"}));
}

TEST_F(FileDeletion, AMatchOfTwoPatternsGoesWithTheFirst) {
  writeFile(dir / "A.USR", "");
  PatternDeletion overlapping(names, dir.path(), {"*.USR", "A.*"});
  overlapping.deleteMatching(0);
  // A.USR was found for both patterns in the one search; the first deletion emptied its name, so
  // the second pattern passes over it.
  EXPECT_EQ(failureOf([&] { overlapping.deleteMatching(1); }), failure::FileNotFound);
  EXPECT_TRUE(dir.names().empty());
}

// Another process's lock on any range, of any of the three kinds, stops the pattern as a
// read-only match does: each file asked itself among a few matches, found in /proc/locks among
// many.
TEST_F(FileDeletion, AFileLockedByAnotherProgramStaysWithTheMatchesAfterIt) {
  // With mostProbes files added, the matches outnumber mostProbes, and the locks are then looked
  // up in /proc/locks.
  for (const std::size_t more : {std::size_t{0}, HeldLocks::mostProbes}) {
    for (const LockKind kind : allLockKinds) {
      // Among many matches, two kinds stand for all: /proc/locks lists every kind alike.
      if (more > 0 && kind != LockKind::OfdWrite && kind != LockKind::FlockShared) continue;
      SCOPED_TRACE(std::string(lockKindName(kind)) + " with " + std::to_string(more) + " more");
      for (const char* name : {"A.USR", "B.USR", "C.USR", "A.SCO"}) writeFile(dir / name, "");
      for (std::size_t i = 0; i < more; ++i) {
        std::string name = "X";
        name += std::to_string(i);
        name += ".USR";
        writeFile(dir / name, "");
      }
      // Nothing granted to others: any lock on it counts.
      ASSERT_EQ(::chmod((dir / "B.USR").c_str(), 0600), 0);
      const testing::LockHolder holder(dir / "B.USR", kind);
      ASSERT_TRUE(holder.holding());
      FaultySystemCalls calls;
      DirectoryNames faultyNames(calls);
      PatternDeletion locked(faultyNames, dir.path(), reset);
      EXPECT_EQ(failureOf([&] { locked.deleteMatching(0); }), failure::PathFileAccessError);
      // B.USR, C.USR and the X files, which sort after them; A.USR went before the lock was met.
      ASSERT_EQ(locked.left().size(), 2 + more);
      EXPECT_EQ(locked.left()[0], (LeftFile{"B.USR", "locked by another program"}));
      EXPECT_EQ(locked.left()[1], (LeftFile{"C.USR", ""}));
      // A pattern that stopped does not hold up the next: A.SCO goes, and the 2 + more files stay.
      locked.deleteMatching(1);
      EXPECT_EQ(dir.names().size(), 2 + more);
      EXPECT_FALSE(testing::exists(dir / "A.USR"));
      EXPECT_EQ(std::count(calls.paths.begin(), calls.paths.end(), "/proc/locks"),
                more == 0 ? 0 : 1);
      // Clears the directory for the next kind of lock, whose counts start from no files.
      for (const auto& name : dir.names()) ::unlink((dir / name).c_str());
    }
  }
}

}  // namespace
}  // namespace talmor
