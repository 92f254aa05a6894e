#include "files/locks/file_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/forwarding_system_calls.h"
#include "support/lock_holder.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::LockHolder;
using testing::LockKind;

constexpr std::uint32_t stranger = 64123;  // no account has it

// An access ACL that lets `user` read the file besides its owner: what `setfacl -m u:USER:r`
// writes, in the kernel's form (a version, then entries of tag, permissions and id).
bool grantReadingTo(int fd, std::uint32_t user) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[5] = {{0x01, 6, 0xffffffffu},  // the owner: rw
                        {0x02, 4, 0},            // the named user: r
                        {0x04, 0, 0xffffffffu},  // the group: none
                        {0x10, 4, 0xffffffffu},  // the mask: r
                        {0x20, 0, 0xffffffffu}};  // others: none
  } acl;
  acl.entries[1].id = user;
  return ::fsetxattr(fd, "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(path, std::string(300, 'x')); }
  testing::TempDirectory dir;
  const std::string path = dir / "FILE.TXT";
};

// Which locks count depends on the file alone: its owner, the access its modes and any ACL
// give to others. A write lock counts on a file of the run's user (or root) that others may
// not write; any other lock only on such a file that grants nothing to others. A reader's
// shared flock is in no reader's way. Each file is shown with each kind of lock of another
// program, held by this test's own user (who holds it does not matter).
TEST_F(FileLocksTest, ALockCountsByTheFilesOwnerAndWhatItGrantsOthers) {
  const std::uint32_t user = ::geteuid();
  const struct {
    const char* file;
    unsigned mode;
    bool strangersFile;  // owned by another user than the run's and root
    bool acl;
    bool writeLocksCount;
    bool otherLocksCount;
    const char* why;     // of a write lock that does not count, then of any other
    const char* whyOther;
    const char* writeRemedy;
    const char* otherRemedy;
  } files[] = {
      {"the run's user's, 0600", 0600, false, false, true, true, "", "", "", ""},
      {"the run's user's, 0660", 0660, false, false, true, true, "", "", "", ""},
      {"the run's user's, 0644", 0644, false, false, true, false, "",
       "the file grants others access (mode 0644)", "",
       "a read lock or an flock counts on a file that grants nothing to others (chmod o=)"},
      {"the run's user's, 0604", 0604, false, false, true, false, "",
       "the file grants others access (mode 0604)", "",
       "a read lock or an flock counts on a file that grants nothing to others (chmod o=)"},
      {"the run's user's, 0666", 0666, false, false, false, false,
       "others may write the file (mode 0666)", "the file grants others access (mode 0666)",
       "a write lock counts on a file that others may not write (chmod o-w)",
       "a read lock or an flock counts on a file that grants nothing to others (chmod o=)"},
      {"the run's user's, 0600 with an ACL for a stranger", 0600, false, true, false, false,
       "the file has an access ACL", "the file has an access ACL",
       "a write lock counts on a file that others may not write and has no access ACL "
       "(setfacl -b, chmod o-w)",
       "a read lock or an flock counts on a file that grants nothing to others and has no "
       "access ACL (setfacl -b, chmod o=)"},
      {"a stranger's, 0600", 0600, true, false, false, false, "", "", "", ""},
  };
  const struct {
    LockKind kind;
    const char* words;
    bool write;
    bool inReadersWay;
  } kinds[] = {
      {LockKind::PosixWrite, "a POSIX write lock", true, true},
      {LockKind::OfdWrite, "an OFD write lock", true, true},
      {LockKind::PosixRead, "a POSIX read lock", false, true},
      {LockKind::OfdRead, "an OFD read lock", false, true},
      {LockKind::FlockExclusive, "an exclusive flock", false, true},
      {LockKind::FlockShared, "a shared flock", false, false},
  };
  for (const auto& f : files) {
    ASSERT_EQ(::chmod(path.c_str(), f.mode), 0);
    std::uint32_t runsUser = user;
    std::string whyWrite = f.why;
    std::string whyOther = f.whyOther;
    std::string writeRemedy = f.writeRemedy;
    std::string otherRemedy = f.otherRemedy;
    if (f.strangersFile) {
      // As root the file is given away; as another user the run is said to act for another.
      if (user == 0) {
        ASSERT_EQ(::chown(path.c_str(), stranger, stranger), 0);
      } else {
        runsUser = stranger;
      }
      const std::string owner = std::to_string(user == 0 ? stranger : user);
      whyWrite = whyOther = "the file belongs to user " + owner + ", neither this run's user nor root";
      writeRemedy = otherRemedy = "a lock counts only on a file of this run's user or root";
    }
    if (f.acl) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_TRUE(grantReadingTo(fd, stranger)) << std::strerror(errno);
      ::close(fd);
      ASSERT_EQ(::chmod(path.c_str(), f.mode), 0);  // the mask as the mode says
    }
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(f.file) + ", " + testing::lockKindName(k.kind));
      LockHolder holder(path, k.kind);
      ASSERT_TRUE(holder.holding());
      const int fd = ::open(path.c_str(), O_RDWR);
      FileStatus info;
      ASSERT_EQ(realSystemCalls().fstat(fd, info), 0);
      const bool counts = k.write ? f.writeLocksCount : f.otherLocksCount;
      const std::string words = std::string(k.words) + ", which does not count, as " +
                                (k.write ? whyWrite : whyOther);
      const std::string remedy = k.write ? writeRemedy : otherRemedy;
      UnhonouredLock reading;
      EXPECT_EQ(checkLocksForReading(realSystemCalls(), fd, info, runsUser, reading),
                k.inReadersWay && counts ? EAGAIN : 0);
      EXPECT_EQ(reading.words, k.inReadersWay && !counts ? words : "");
      EXPECT_EQ(reading.remedy, k.inReadersWay && !counts ? remedy : "");
      UnhonouredLock writing;
      EXPECT_EQ(lockForWriting(realSystemCalls(), fd, info, runsUser, writing),
                counts ? EAGAIN : 0);
      EXPECT_EQ(writing.words, counts ? "" : words);
      EXPECT_EQ(writing.remedy, counts ? "" : remedy);
      // A lock that does not count leaves the run without one of its own: nobody is kept out.
      ::close(fd);
    }
    if (f.strangersFile && user == 0) {
      ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    }
    if (f.acl) {
      ASSERT_EQ(::removexattr(path.c_str(), "system.posix_acl_access"), 0);
    }
  }
  // With no lock at all, the file is held for reading and for writing.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const int fd = ::open(path.c_str(), O_RDWR);
  FileStatus info;
  ASSERT_EQ(realSystemCalls().fstat(fd, info), 0);
  UnhonouredLock none;
  EXPECT_EQ(checkLocksForReading(realSystemCalls(), fd, info, user, none), 0);
  EXPECT_EQ(lockForWriting(realSystemCalls(), fd, info, user, none), 0);
  EXPECT_EQ(none.words, "");
  ::close(fd);
}

// A test for a write lock names one conflicting lock: an outsider's read lock on byte 0 would
// hide a game's write lock on a record further in. The write lock is found all the same, on a
// file whose write locks count though its read locks do not.
TEST_F(FileLocksTest, AReadLockDoesNotHideAWriteLock) {
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  LockHolder reader(path, LockKind::OfdReadFirstByte);
  LockHolder game(path, LockKind::PosixWriteFurtherIn);
  ASSERT_TRUE(reader.holding());
  ASSERT_TRUE(game.holding());
  const int fd = ::open(path.c_str(), O_RDWR);
  FileStatus info;
  ASSERT_EQ(realSystemCalls().fstat(fd, info), 0);
  LockSeen seen = LockSeen::None;
  ASSERT_EQ(findRecordLock(realSystemCalls(), fd, seen), 0);
  EXPECT_EQ(seen, LockSeen::PosixWrite);
  UnhonouredLock unhonoured;
  EXPECT_EQ(checkLocksForReading(realSystemCalls(), fd, info, ::geteuid(), unhonoured), EAGAIN);
  EXPECT_EQ(lockForWriting(realSystemCalls(), fd, info, ::geteuid(), unhonoured), EAGAIN);
  EXPECT_EQ(unhonoured.words, "");
  ::close(fd);
}

// A file system without Unix modes, whose owner and modes come from the mount's options.
class OnVfat : public testing::ForwardingSystemCalls {
 public:
  OnVfat() : ForwardingSystemCalls(realSystemCalls()) {}
  int fileSystemType(int, std::uint64_t& type) override {
    type = 0x4d44;  // MSDOS_SUPER_MAGIC
    return 0;
  }
};

// There the reason points at the mount's uid= and umask=, which set every file's owner and
// modes, rather than at chmod.
TEST_F(FileLocksTest, OnAFileSystemWithoutModesTheReasonPointsAtTheMount) {
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const testing::LockHolder holder(path, LockKind::FlockShared);
  ASSERT_TRUE(holder.holding());
  OnVfat vfat;
  const int fd = ::open(path.c_str(), O_RDWR);
  FileStatus info;
  ASSERT_EQ(vfat.fstat(fd, info), 0);
  UnhonouredLock modes;
  EXPECT_EQ(lockForWriting(vfat, fd, info, ::geteuid(), modes), 0);
  EXPECT_EQ(modes.words,
            "a shared flock, which does not count, as the file grants others access (mode 0644, "
            "from the mount's umask=)");
  EXPECT_EQ(modes.remedy,
            "a read lock or an flock counts on a file that grants nothing to others (the mount's "
            "umask= sets the modes of every file there)");
  // As the mount's uid= gives it to a stranger.
  FileStatus strangers = info;
  strangers.owner = stranger;
  UnhonouredLock owner;
  EXPECT_EQ(lockForWriting(vfat, fd, strangers, stranger + 1, owner), 0);
  EXPECT_EQ(owner.words,
            "a shared flock, which does not count, as the file belongs to user 64123 (the "
            "mount's uid=), neither this run's user nor root");
  EXPECT_EQ(owner.remedy,
            "a lock counts on a file of this run's user or root (the mount's uid= sets the owner "
            "of every file there)");
  ::close(fd);
}

// Programs that honour locks see a file busy while it is appended to, and free once closed;
// the files of an append journal stay busy until the appends are made.
TEST_F(FileLocksTest, AFileIsLockedWhileItIsAppendedTo) {
  TextFiles files(realSystemCalls(), dir.path());
  files.openForAppending("FILE.TXT");
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).flock);
  files.writeLine("x");
  files.closeAllFiles();
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).flock);

  files.beginAppendJournal({"FILE.TXT"});
  files.openForAppending("FILE.TXT");
  files.writeLine("y");
  files.closeAllFiles();
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_TRUE(testing::locksSeenByAnotherProgram(path).flock);
  files.keepAppends();
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).record);
  EXPECT_FALSE(testing::locksSeenByAnotherProgram(path).flock);
}

}  // namespace
}  // namespace talmor
