// The file layer's system calls on Windows against real scratch directories: what only Windows
// has (drive letters, share modes, LockFileEx, hidden and system files, the read-only
// attribute, the hold of a directory, creation times, reparse points). What the host cannot
// make for real (Wine: no symbolic links, a creation time that is the Unix ctime) and the
// failures of a disk are reported through the table of Windows calls instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "host/system_calls.h"
#include "host/calls_windows.h"
#include "host/files_windows.h"
#include "host/names_windows.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::failureOf;
using testing::TempDirectory;
using testing::writeFile;

// Run paths carry a slash ahead of the drive letter, so "/C:/DOORS" loses its first character and
// becomes C:\DOORS. The path must not be empty, because substr(1) would throw, and it must have a
// drive: "//bbs/doors" would come out with one leading backslash instead of two.
std::wstring windowsPath(const std::string& path) {
  std::wstring wide;
  // EXPECT and not ASSERT, because ASSERT macros return without a value and so only compile in
  // functions that return void.
  EXPECT_TRUE(utf8ToUtf16(path.substr(1), wide));
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

// Another program's handle of a file.
class OtherHandle {
 public:
  // The share argument is what a test varies: 0 keeps other opens for reading or writing out until
  // the destructor closes the handle, so the object's scope is the length of the hold.
  OtherHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(windowsPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~OtherHandle() { ::CloseHandle(handle_); }
  // A copy would close the same handle a second time.
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Another program's handle of a file, which may be refused: then not valid.
WindowsHandle otherOpen(const std::string& path, DWORD access, DWORD share) {
  HANDLE file = ::CreateFileW(windowsPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null. It is turned into null
  // here so that valid() tells a refused open from a granted one.
  return WindowsHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

constexpr DWORD shareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Puts the table of Windows calls back as it was when a test is done with it.
class CallsRestored {
 public:
  // The whole table is copied at construction, so the object has to exist before a test replaces
  // an entry; made later, it would save the replacement and put that back.
  CallsRestored() : saved_(windowsCalls()) {}
  ~CallsRestored() { windowsCalls() = saved_; }
  CallsRestored(const CallsRestored&) = delete;
  CallsRestored& operator=(const CallsRestored&) = delete;

 private:
  WindowsCalls saved_;
};

// Every file's attributes say it is a reparse point, as a symbolic link's do.
BOOL WINAPI reportFilesAsReparsePoints(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out,
                                       DWORD size) {
  // The real call runs first, so the caller gets true facts with one bit changed, and a real
  // failure passes through with its own last error.
  if (!::GetFileInformationByHandleEx(file, kind, out, size)) return FALSE;
  if (kind == FileBasicInfo) {
    auto* basic = static_cast<FILE_BASIC_INFO*>(out);
    // Directories keep their true attributes, so a handle of the door directory still looks like a
    // plain directory while its files look like links.
    if ((basic->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      basic->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  return TRUE;
}

class WindowsSystemCallsTest : public ::testing::Test {
 protected:
  // Opens the scratch directory as the door. The caller owns the descriptor and closes it; a
  // failed open is recorded but still returned, as -1.
  int openDoor() {
    const int fd = system.open(dir.path(), open_flag::readOnly | open_flag::directory, 0);
    EXPECT_GE(fd, 0) << errno;
    return fd;
  }

  // GoogleTest builds a new fixture object for each test, so each starts with its own scratch
  // directory and the tests can reuse the same file names.
  TempDirectory dir;
  SystemCalls& system = realSystemCalls();
};

TEST_F(WindowsSystemCallsTest, PathsWithADriveLetterAreTheRunsOwnForm) {
  const std::string current = currentWorkingDirectory();
  // The length is checked first because the lines below index up to character 2 and take the first
  // three characters as the drive.
  ASSERT_GE(current.size(), 3u);
  EXPECT_EQ(current[0], '/');
  EXPECT_EQ(current[2], ':');
  EXPECT_EQ(current.find('\\'), std::string::npos);
  EXPECT_EQ(operatorPath("C:\\DOORS\\MARPLEX"), "/C:/DOORS/MARPLEX");
  // The ".." takes DOORS away and the trailing backslash is dropped, so two spellings of one
  // directory end up as the same string.
  EXPECT_EQ(operatorPath("C:\\DOORS\\..\\GAME\\"), "/C:/GAME");
  EXPECT_EQ(operatorPath("/C:/DOORS"), "/C:/DOORS");
  EXPECT_EQ(operatorPath("door"), "door");
  // A leading backslash without a drive means the current drive. With a current directory of
  // "/C:/work" the first three characters are "/C:", which gives "/C:/DOORS".
  EXPECT_EQ(operatorPath("\\DOORS"), current.substr(0, 3) + "/DOORS");

  writeFile(dir / "DOOR.CFG", "x");
  FileStatus info;
  ASSERT_EQ(system.stat(dir / "DOOR.CFG", false, info), 0);
  EXPECT_EQ(info.kind, FileKind::Regular);
  EXPECT_EQ(info.size, 1);
}

// A share is a root, as a drive is: ".." stops at it, names below it are joined to it, and it is
// shown as the operator writes it.
TEST(WindowsPaths, ADriveAndAShareAreRoots) {
  EXPECT_EQ(operatorPath("\\\\bbs\\doors\\marplex"), "//bbs/doors/marplex");
  EXPECT_EQ(operatorPath("\\\\bbs\\doors\\marplex\\..\\zendal\\"), "//bbs/doors/zendal");
  // The root is the length of the prefix that ".." cannot climb above: 3 for "/C:", and 11 for
  // "//bbs/doors" (2 + 3 + 1 + 5). "/CC:/DOORS" has two letters before its colon, so it is no
  // drive and only its first slash counts. A bare "/C:" is shown with a backslash added, since
  // "C:" alone means the current directory of that drive to Windows.
  const struct {
    const char* path;
    std::size_t root;
    const char* shown;
  } paths[] = {
      {"/C:/DOORS/MARPLEX", 3, "C:\\DOORS\\MARPLEX"},
      {"/C:", 3, "C:\\"},
      {"/c:/doors", 3, "c:\\doors"},
      {"//bbs/doors/marplex", 11, "\\\\bbs\\doors\\marplex"},
      {"//bbs/doors", 11, "\\\\bbs\\doors"},
      {"/DOORS/MARPLEX", 1, "\\DOORS\\MARPLEX"},
      {"/CC:/DOORS", 1, "\\CC:\\DOORS"},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    EXPECT_EQ(rootLength(p.path), p.root);
    EXPECT_EQ(shownPath(p.path), p.shown);
  }
}

TEST_F(WindowsSystemCallsTest, TheSearchYieldsOrdinaryFilesAndDirectoriesOnly) {
  for (const char* name :
       {"A.USR", "HIDDEN.USR", "SYSTEM.USR", "RO.USR", "ARCHIVED.USR", "KIM.USR", "BOTH.SCO"}) {
    writeFile(dir / name, "x");
  }
  testing::makeDirectory(dir / "SUB");
  ::SetFileAttributesW(windowsPath(dir / "HIDDEN.USR").c_str(), FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(windowsPath(dir / "SYSTEM.USR").c_str(), FILE_ATTRIBUTE_SYSTEM);
  ::SetFileAttributesW(windowsPath(dir / "RO.USR").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW(windowsPath(dir / "ARCHIVED.USR").c_str(), FILE_ATTRIBUTE_ARCHIVE);
  ::SetFileAttributesW(windowsPath(dir / "KIM.USR").c_str(),
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  ::SetFileAttributesW(windowsPath(dir / "BOTH.SCO").c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const int door = openDoor();
  std::vector<std::string> names;
  ASSERT_EQ(system.listDirectoryAt(door, names), 0);
  // The order in which a directory is listed is not part of what is tested, so the names are
  // sorted before they are compared.
  std::sort(names.begin(), names.end());
  // Of the eight entries made, HIDDEN.USR, SYSTEM.USR and BOTH.SCO are missing: either the hidden
  // or the system attribute is enough to leave a file out. Read-only and archive make no
  // difference, and "." and ".." are not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"A.USR", "ARCHIVED.USR", "KIM.USR", "RO.USR", "SUB"}));
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AFileHeldWithoutSharingIsBusy) {
  writeFile(dir / "MARPLEX.SCO", "x");
  const int door = openDoor();
  {
    // Share mode 0 refuses even a reader. The handle lives in this inner block so that it is
    // closed before the open below, which has to succeed.
    const OtherHandle other(dir / "MARPLEX.SCO", GENERIC_READ | GENERIC_WRITE, 0);
    for (const unsigned way : {open_flag::readOnly, open_flag::readWrite}) {
      SCOPED_TRACE(way);
      // Cleared before the call so that an EBUSY left over from the previous round cannot satisfy
      // the check.
      errno = 0;
      EXPECT_EQ(system.openAt(door, "MARPLEX.SCO", way, 0), -1);
      EXPECT_EQ(errno, EBUSY);
    }
  }
  const int fd = system.openAt(door, "MARPLEX.SCO", open_flag::readWrite, 0);
  ASSERT_GE(fd, 0);
  // The run's own appends keep others out.
  EXPECT_EQ(::CreateFileW(windowsPath(dir / "MARPLEX.SCO").c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  system.close(fd);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AnotherProgramsRegionLockStandsInTheWay) {
  writeFile(dir / "TALMOR.ASC", std::string(100, 'x'));
  const int door = openDoor();
  // A reader's handle: one open for writing would itself keep the run out (above).
  const OtherHandle other(dir / "TALMOR.ASC", GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  OVERLAPPED at{};
  // With a length of 5 the lock covers bytes 10 to 14 of the file's 100.
  at.Offset = 10;
  ASSERT_TRUE(
      ::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 5, 0, &at));
  const int fd = system.openAt(door, "TALMOR.ASC", open_flag::readOnly, 0);
  ASSERT_GE(fd, 0);
  // A length of 0 reaches from the start offset onwards without an end, as in fcntl locks, so this
  // probe meets the lock at byte 10.
  LockRange whole{RangeLockType::Write, 0, 0};
  // The return value only says that the question could be asked. The answer is written into the
  // range: its type becomes None when nothing stands in the way, and otherwise names the kind of
  // lock that was met.
  ASSERT_EQ(system.testRangeLock(fd, whole), 0);
  EXPECT_EQ(whole.type, RangeLockType::Write);
  // Bytes 0 to 9 end just before the locked byte 10, so a probe that reached one byte too far
  // would fail here.
  LockRange before{RangeLockType::Write, 0, 10};
  ASSERT_EQ(system.testRangeLock(fd, before), 0);
  EXPECT_EQ(before.type, RangeLockType::None);
  // The whole-file lock is apart from the bytes: another's region lock does not stop it.
  EXPECT_EQ(system.lockWhole(fd, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(fd, WholeLock::Unlock), 0);
  ::UnlockFileEx(other.get(), 0, 5, 0, &at);
  // The range is used again as it is: the first probe left its type at Write, so this asks the
  // same question once the other lock is gone.
  ASSERT_EQ(system.testRangeLock(fd, whole), 0);
  EXPECT_EQ(whole.type, RangeLockType::None);
  system.close(fd);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, WholeFileLocksKeepEachOtherOutAsFlockDoes) {
  writeFile(dir / "TALMOR.ANS", "x");
  const int door = openDoor();
  const int first = system.openAt(door, "TALMOR.ANS", open_flag::readOnly, 0);
  // A second descriptor of the same file in the same process. The locks belong to the open file
  // and not to the process, so the two can stand in each other's way.
  const int second = system.openAt(door, "TALMOR.ANS", open_flag::readOnly, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(system.lockWhole(first, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(second, WholeLock::Shared), 0);
  // The second descriptor gives up its shared lock first, so that the refusal below comes from the
  // first one's lock alone.
  EXPECT_EQ(system.lockWhole(second, WholeLock::Unlock), 0);
  errno = 0;
  // A lock that cannot be had is refused at once with EWOULDBLOCK; the call does not wait for the
  // holder.
  EXPECT_EQ(system.lockWhole(second, WholeLock::Exclusive), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // Closing lets it go.
  system.close(first);
  EXPECT_EQ(system.lockWhole(second, WholeLock::Exclusive), 0);
  system.close(second);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, OneHolderOfADoorDirectoryAtATime) {
  // Not const, because the variable takes a new descriptor further down, after the first has been
  // closed.
  int run = openDoor();
  const int other = openDoor();
  const int dry = openDoor();
  EXPECT_EQ(system.lockWhole(run, WholeLock::Exclusive), 0);
  errno = 0;
  EXPECT_EQ(system.lockWhole(other, WholeLock::Exclusive), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // An exclusive hold keeps out shared requests as well as exclusive ones.
  EXPECT_EQ(system.lockWhole(dry, WholeLock::Shared), -1);
  // Files in it are still reached meanwhile.
  writeFile(dir / "NOTES.TXT", "x");
  EXPECT_EQ(system.unlinkAt(run, "NOTES.TXT"), 0);
  system.close(run);
  // Closing the exclusive holder released the directory, and two shared holds can then stand side
  // by side.
  EXPECT_EQ(system.lockWhole(dry, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(other, WholeLock::Shared), 0);
  // The directory is opened afresh, and the exclusive request is refused because both shared holds
  // are still in place.
  EXPECT_EQ(system.lockWhole(run = openDoor(), WholeLock::Exclusive), -1);
  system.close(run);
  system.close(other);
  system.close(dry);
}

TEST_F(WindowsSystemCallsTest, ADoorDirectoryThatIsTheCurrentDirectoryCanBeHeld) {
  // The current directory belongs to the whole process, so it is remembered and put back at the
  // end. Left as it is, it would change relative paths in later tests and keep the scratch
  // directory from being removed.
  const std::string saved = currentWorkingDirectory();
  const int door = openDoor();
  ASSERT_EQ(system.changeDirectory(door), 0);
  // The name "." opens the door directory itself a second time, so the lock has a descriptor of
  // its own beside the one used to change directory.
  const int lock = system.openAt(door, ".", open_flag::readOnly | open_flag::directory, 0);
  EXPECT_EQ(system.lockWhole(lock, WholeLock::Exclusive), 0);
  // Nobody renames it meanwhile.
  EXPECT_FALSE(::MoveFileExW(windowsPath(dir.path()).c_str(),
                             (windowsPath(dir.path()) + L"-moved").c_str(), 0));
  system.close(lock);
  system.close(door);
  std::wstring back;
  // Dropping the first slash turns "/C:/work" into "C:/work", which Windows takes with forward
  // slashes, so windowsPath is not needed.
  ASSERT_TRUE(utf8ToUtf16(saved.substr(1), back));
  ASSERT_TRUE(::SetCurrentDirectoryW(back.c_str()));
}

TEST_F(WindowsSystemCallsTest, AReadOnlyFileIsOpenedForReadingOnly) {
  writeFile(dir / "RO.USR", "kept");
  ::SetFileAttributesW(windowsPath(dir / "RO.USR").c_str(), FILE_ATTRIBUTE_READONLY);
  const int door = openDoor();
  // Asking to write does not make the open fail: the descriptor is granted and only reads. A
  // caller that means to write has to look at isReadOnly before it relies on pwrite.
  const int fd = system.openAt(door, "RO.USR", open_flag::readWrite, 0);
  ASSERT_GE(fd, 0);
  FileStatus info;
  ASSERT_EQ(system.fstat(fd, info), 0);
  EXPECT_TRUE(isReadOnly(info));
  EXPECT_EQ(system.pwrite(fd, "x", 1, 0), -1);
  system.close(fd);
  errno = 0;
  // Deleting is refused too, with EACCES and not EBUSY, so a protected file can be told from one
  // that another program holds.
  EXPECT_EQ(system.unlinkAt(door, "RO.USR"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(testing::readFile(dir / "RO.USR"), "kept");
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AReparsePointInTheDoorDirectoryIsNeverFollowed) {
  writeFile(dir / "TALMOR.ASC", "x");
  const int door = openDoor();
  // Wine cannot make a symbolic link: its attributes say it is one.
  WindowsCalls& calls = windowsCalls();
  // This entry is saved and put back by hand, and the results are checked only after that, so the
  // checks and the closing run with the real call again.
  const auto saved = calls.fileInformationEx;
  calls.fileInformationEx = reportFilesAsReparsePoints;
  errno = 0;
  const int fd = system.openAt(door, "TALMOR.ASC", open_flag::readWrite, 0);
  // Kept at once, because the statAt call below may change errno.
  const int error = errno;
  FileStatus info;
  // With false, statAt describes the entry itself, so a link is reported as a link, whereas openAt
  // refuses it with ELOOP.
  const int stated = system.statAt(door, "TALMOR.ASC", false, info);
  calls.fileInformationEx = saved;
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(error, ELOOP);
  ASSERT_EQ(stated, 0);
  EXPECT_EQ(info.kind, FileKind::SymbolicLink);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AnEntryIsNamedByASingleNameOfItsDirectory) {
  writeFile(dir / "MARPLEX.SCO", "KIM,120\r\n");
  const int door = openDoor();
  // An error of 0 means that the open has to succeed. Names with a separator find nothing, while
  // the empty name, "..", a colon and the invalid UTF-8 byte FF are refused as EINVAL. The colon
  // matters on Windows: "C:MARPLEX.SCO" is relative to a drive's current directory, and
  // "MARPLEX.SCO:stream" names a second stream of an existing file.
  const struct {
    std::string name;
    unsigned flags;
    int error;
  } cases[] = {
      {"MARPLEX.SCO", open_flag::readOnly, 0},
      {"MARPLEX.SCO", open_flag::readWrite, 0},
      {"MARPLEX.SCO", open_flag::readWrite | open_flag::create | open_flag::exclusive, EEXIST},
      {"MISSING.SCO", open_flag::readOnly, ENOENT},
      {"MISSING.SCO", open_flag::readWrite, ENOENT},
      {"", open_flag::readOnly, EINVAL},
      {"..", open_flag::readOnly, EINVAL},
      {"..\\MARPLEX.SCO", open_flag::readOnly, ENOENT},
      {"SUB/MARPLEX.SCO", open_flag::readOnly, ENOENT},
      {"C:MARPLEX.SCO", open_flag::readOnly, EINVAL},
      {"MARPLEX.SCO:stream", open_flag::readWrite | open_flag::create | open_flag::exclusive,
       EINVAL},
      {"MARPLEX\xFF.SCO", open_flag::readOnly, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.flags);
    errno = 0;
    const int fd = system.openAt(door, c.name, c.flags, 0644);
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << errno;
      system.close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
  }
  // None of the opens above, with or without the create flag, may have emptied or changed the
  // file.
  EXPECT_EQ(testing::readFile(dir / "MARPLEX.SCO"), "KIM,120\r\n");
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, ADoorDirectoryIsADirectoryThatExists) {
  writeFile(dir / "DOOR.CFG", "x\r\n");
  // A missing last part and a missing parent are different errors to Windows, but both have to
  // arrive as ENOENT. The byte 81 alone is not valid UTF-8, so that path is refused before it can
  // name anything.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir / "DOOR.CFG", ENOTDIR},
      {dir / "MISSING", ENOENT},
      {dir / "MISSING/DEEPER", ENOENT},
      {"", EINVAL},
      {dir / "\x81", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(system.open(c.path, open_flag::readOnly | open_flag::directory, 0), -1);
    EXPECT_EQ(errno, c.error);
  }
}

TEST_F(WindowsSystemCallsTest, ADirectoryIsNeverWrittenAsAFile) {
  testing::makeDirectory(dir / "SUB.SCO");
  const int door = openDoor();
  errno = 0;
  EXPECT_EQ(system.openAt(door, "SUB.SCO", open_flag::readWrite, 0), -1);
  EXPECT_EQ(errno, EISDIR);
  // Opening a directory read-only without the directory flag succeeds, so a caller learns what it
  // has from fstat. Reading it then fails with EISDIR, as on Unix.
  const int fd = system.openAt(door, "SUB.SCO", open_flag::readOnly, 0);
  ASSERT_GE(fd, 0);
  FileStatus info;
  ASSERT_EQ(system.fstat(fd, info), 0);
  EXPECT_EQ(info.kind, FileKind::Directory);
  char byte;
  errno = 0;
  EXPECT_EQ(system.read(fd, &byte, 1), -1);
  EXPECT_EQ(errno, EISDIR);
  system.close(fd);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, LongAndNonAsciiNamesAreFilesAsTheyAreSpelt) {
  const int door = openDoor();
  // The usual Windows path rules strip a trailing dot or blank, so the last two names only come
  // back unchanged if the file layer goes round those rules. The bytes C3 AB are one non-ASCII
  // letter in UTF-8.
  const std::string names[] = {"Hall of Fame bulletin for the board.ans", "Zo\xC3\xAB.usr",
                               "trailing dot.", "trailing blank "};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const int fd = system.openAt(
        door, name, open_flag::readWrite | open_flag::create | open_flag::exclusive, 0644);
    ASSERT_GE(fd, 0) << errno;
    EXPECT_EQ(system.pwrite(fd, "line\r\n", 6, 0), 6);
    EXPECT_EQ(system.close(fd), 0);
    const int again = system.openAt(door, name, open_flag::readOnly, 0);
    ASSERT_GE(again, 0) << errno;
    char bytes[16];
    const std::int64_t done = system.pread(again, bytes, sizeof bytes, 0);
    // Checked before the cast below, which would turn a failed read's -1 into an enormous length.
    ASSERT_GE(done, 0);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(done)), "line\r\n");
    system.close(again);
  }
  std::vector<std::string> listed;
  ASSERT_EQ(system.listDirectoryAt(door, listed), 0);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  // The listing has to give back the very strings the files were created with, or a name taken
  // from a search could not be opened or deleted.
  EXPECT_EQ(listed, expected);
  // Deleted by the same names: the scratch directory's own removal would not find the last two.
  for (const auto& name : names) EXPECT_EQ(system.unlinkAt(door, name), 0) << name;
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, WritesReadsAndLengthsGoByPosition) {
  const int door = openDoor();
  const int fd = system.openAt(
      door, "TALMOR.ANS", open_flag::readWrite | open_flag::create | open_flag::exclusive, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(system.pwrite(fd, "header\r\n", 8, 0), 8);
  // The first write fills bytes 0 to 7, so this one starts at 8 and ends at 15, which is the size
  // fstat has to report below.
  EXPECT_EQ(system.pwrite(fd, "entry\r\n", 7, 8), 7);
  EXPECT_EQ(system.fsync(fd), 0);
  char buffer[5];
  const std::int64_t done = system.pread(fd, buffer, sizeof buffer, 8);
  ASSERT_EQ(done, 5);
  EXPECT_EQ(std::string(buffer, 5), "entry");
  // Reading at offset 15, exactly the end of the file, gives 0 bytes and is not an error.
  EXPECT_EQ(system.pread(fd, buffer, sizeof buffer, 15), 0);
  FileStatus info;
  ASSERT_EQ(system.fstat(fd, info), 0);
  EXPECT_EQ(info.size, 15);
  EXPECT_EQ(info.links, 1u);
  // Cutting to 8 bytes leaves "header\r\n" and takes the whole second line away.
  ASSERT_EQ(system.ftruncate(fd, 8), 0);
  // Closed before the file is read back, because a descriptor open for writing keeps other handles
  // out.
  EXPECT_EQ(system.close(fd), 0);
  EXPECT_EQ(testing::readFile(dir / "TALMOR.ANS"), "header\r\n");
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, TwoNamesOfOneFileShareItsIdentityAndOtherFilesDoNot) {
  writeFile(dir / "A.USR", "a");
  writeFile(dir / "B.USR", "b");
  // C.USR becomes a second name of the file A.USR, not a copy, so both report the same device and
  // inode and the link count is 2.
  ASSERT_TRUE(::CreateHardLinkW(windowsPath(dir / "C.USR").c_str(),
                                windowsPath(dir / "A.USR").c_str(), nullptr));
  const int door = openDoor();
  FileStatus a, b, c;
  ASSERT_EQ(system.statAt(door, "A.USR", false, a), 0);
  ASSERT_EQ(system.statAt(door, "B.USR", false, b), 0);
  ASSERT_EQ(system.statAt(door, "C.USR", false, c), 0);
  EXPECT_EQ(a.identity.device, c.identity.device);
  EXPECT_EQ(a.identity.inode, c.identity.inode);
  // Both files lie on one volume, so the inode alone has to tell them apart.
  EXPECT_NE(a.identity.inode, b.identity.inode);
  EXPECT_EQ(a.links, 2u);
  system.close(door);
}

// Wine reports the Unix ctime as the creation time: the time is given instead.
LONGLONG reportedCreationTime = 0;

// The table holds plain function pointers, which cannot carry a value with them, so the time to
// report travels through reportedCreationTime. The test sets it before each birthTime call.
BOOL WINAPI reportCreationTime(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                               DWORD size) {
  if (!::GetFileInformationByHandleEx(file, kind, info, size)) return FALSE;
  if (kind == FileBasicInfo) {
    static_cast<FILE_BASIC_INFO*>(info)->CreationTime.QuadPart = reportedCreationTime;
  }
  return TRUE;
}

TEST_F(WindowsSystemCallsTest, ACreationTimeIsTakenInWholeSecondsSince1970) {
  writeFile(dir / "MARPLEX.SCO", "KIM,120\r\n");
  const int door = openDoor();
  const int fd = system.openAt(door, "MARPLEX.SCO", open_flag::readOnly, 0);
  ASSERT_GE(fd, 0);
  // Constructed before the entry is replaced on the next line, so that it saves the real call.
  CallsRestored restored;
  windowsCalls().fileInformationEx = reportCreationTime;
  // A file time counts steps of 100 nanoseconds from 1601, and 116444736000000000 is the start of
  // 1970. One step later is still second 0, but one step earlier is -1: the division rounds down,
  // not towards zero. In the fourth case 17'964'576'000'000'000 steps are 1'796'457'600 seconds,
  // and the extra 9'999'999 fall just short of another.
  const struct {
    LONGLONG fileTime;
    std::int64_t seconds;
  } cases[] = {
      {116444736000000000, 0},
      {116444736000000001, 0},
      {116444735999999999, -1},
      {116444736000000000 + 17'964'576'000'000'000 + 9'999'999, 1'796'457'600},  // 2026-12-05
      {0, -11'644'473'600},                                                      // 1601-01-01
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileTime);
    reportedCreationTime = c.fileTime;
    // A new, empty optional for each case: if birthTime left it unset, the comparison below would
    // fail instead of seeing the last case's value.
    std::optional<std::int64_t> seconds;
    ASSERT_EQ(system.birthTime(fd, seconds), 0);
    EXPECT_EQ(seconds, c.seconds);
  }
  system.close(fd);
  system.close(door);
}

// What another program's handle shares decides whether the run's own handle, which asks to read,
// or to read and write, is refused as busy; a look at the file's facts shares everything.
TEST_F(WindowsSystemCallsTest, AFileAnotherProgramHoldsWithoutSharingIsInUse) {
  writeFile(dir / "MARPLEX.SCO", "KIM,120\r\n");
  const int door = openDoor();
  // Windows checks sharing both ways. A program that shares everything still blocks readWrite,
  // because the run's writing handle does not tolerate a reader that is already there. A
  // GENERIC_WRITE holder blocks even readOnly, because the run's reading handle shares reading
  // only.
  const struct {
    DWORD otherAccess;
    DWORD otherShare;
    unsigned way;
    int error;
  } cases[] = {
      {GENERIC_READ, 0, open_flag::readOnly, EBUSY},
      {GENERIC_READ, 0, open_flag::readWrite, EBUSY},
      {GENERIC_READ, FILE_SHARE_READ, open_flag::readOnly, 0},
      {GENERIC_READ, FILE_SHARE_READ, open_flag::readWrite, EBUSY},
      {GENERIC_READ, shareEverything, open_flag::readOnly, 0},
      {GENERIC_READ, shareEverything, open_flag::readWrite, EBUSY},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, open_flag::readOnly, EBUSY},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, open_flag::readWrite, EBUSY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.otherAccess << " " << c.otherShare << " " << c.way);
    const WindowsHandle other = otherOpen(dir / "MARPLEX.SCO", c.otherAccess, c.otherShare);
    // Without the other handle in place, the cases that expect success would pass without testing
    // anything.
    ASSERT_TRUE(other.valid());
    errno = 0;
    const int fd = system.openAt(door, "MARPLEX.SCO", c.way, 0);
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << errno;
      system.close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
    FileStatus info;
    EXPECT_EQ(system.statAt(door, "MARPLEX.SCO", false, info), 0);
  }
  // Deleting needs the other program's consent as well: a handle that shares nothing gives EBUSY,
  // and the same call succeeds once it is closed.
  WindowsHandle held = otherOpen(dir / "MARPLEX.SCO", GENERIC_READ, 0);
  errno = 0;
  EXPECT_EQ(system.unlinkAt(door, "MARPLEX.SCO"), -1);
  EXPECT_EQ(errno, EBUSY);
  held.close();
  EXPECT_EQ(system.unlinkAt(door, "MARPLEX.SCO"), 0);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AFileTheRunWritesIsBusyForOthersAndOneItReadsSharesReading) {
  writeFile(dir / "TALMOR.ASC", "old\r\n");
  const int door = openDoor();
  const int appended = system.openAt(door, "TALMOR.ASC", open_flag::readWrite, 0);
  ASSERT_GE(appended, 0);
  for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
    SCOPED_TRACE(access);
    EXPECT_FALSE(otherOpen(dir / "TALMOR.ASC", access, shareEverything).valid());
    // Read straight after the refused open, since another Windows call in between could overwrite
    // the last error.
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  }
  const int created = system.openAt(
      door, "TALMOR.ANS", open_flag::readWrite | open_flag::create | open_flag::exclusive, 0644);
  ASSERT_GE(created, 0);
  // A file the run has just created is closed to others in the same way as an existing one opened
  // for writing.
  EXPECT_FALSE(otherOpen(dir / "TALMOR.ANS", GENERIC_READ, shareEverything).valid());
  system.close(created);
  // Both writing descriptors have to be gone before the next part, as they would stand in the way
  // of the run's own read-only open.
  system.close(appended);

  const int read = system.openAt(door, "TALMOR.ASC", open_flag::readOnly, 0);
  ASSERT_GE(read, 0);
  // The temporary handle closes at the end of the statement, so it cannot be the cause of the
  // refusal on the next line.
  EXPECT_TRUE(otherOpen(dir / "TALMOR.ASC", GENERIC_READ, shareEverything).valid());
  EXPECT_FALSE(otherOpen(dir / "TALMOR.ASC", GENERIC_WRITE, shareEverything).valid());
  system.close(read);
  EXPECT_TRUE(otherOpen(dir / "TALMOR.ASC", GENERIC_WRITE, FILE_SHARE_READ).valid());
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AnotherProgramsRegionLocksAreSeenWhereverTheyAre) {
  writeFile(dir / "MARPLEX.SAV", std::string(100, 'x'));
  const int door = openDoor();
  // A reader's handle: one open for writing would itself keep the run out.
  const WindowsHandle other = otherOpen(dir / "MARPLEX.SAV", GENERIC_READ, shareEverything);
  ASSERT_TRUE(other.valid());
  const int fd = system.openAt(door, "MARPLEX.SAV", open_flag::readOnly, 0);
  ASSERT_GE(fd, 0);
  // Each call builds a new range, because testRangeLock overwrites the type it is given. The
  // result is true when a lock of the probed type would meet another's.
  const auto seen = [&](RangeLockType type, FileOffset start, FileOffset length) {
    LockRange range{type, start, length};
    EXPECT_EQ(system.testRangeLock(fd, range), 0);
    return range.type != RangeLockType::None;
  };
  // Nothing is locked yet, which shows that a hit in the cases below comes from the lock they
  // take.
  EXPECT_FALSE(seen(RangeLockType::Write, 0, 0));
  // A shared lock lets a Read probe pass and stops a Write probe, while an exclusive lock stops
  // both. The last case locks byte 1000 of a 100-byte file, so a probe that ended at the file's
  // size would miss it.
  const struct {
    LockKind held;
    ByteRange range;
    RangeLockType probed;
    bool seen;
  } cases[] = {
      {LockKind::Exclusive, {10, 5}, RangeLockType::Read, true},
      {LockKind::Exclusive, {10, 5}, RangeLockType::Write, true},
      {LockKind::Shared, {10, 5}, RangeLockType::Read, false},
      {LockKind::Shared, {10, 5}, RangeLockType::Write, true},
      // Beyond the end of the file, where a program reserves the bytes it is about to add.
      {LockKind::Exclusive, {1000, 1}, RangeLockType::Write, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.held) << " " << c.range.offset << " "
                                      << static_cast<int>(c.probed));
    ASSERT_EQ(lockRange(other.get(), c.range, c.held), 0u);
    EXPECT_EQ(seen(c.probed, 0, 0), c.seen);
    // Bytes 0 to 9 lie before every lock in the table, so this probe finds nothing even while the
    // lock is held.
    EXPECT_FALSE(seen(c.probed, 0, 10));
    ASSERT_EQ(unlockRange(other.get(), c.range), 0u);
    EXPECT_FALSE(seen(RangeLockType::Write, 0, 0));
  }
  // The last byte a lock can name stands for a whole-file lock, apart from the record locks.
  const ByteRange wholeLockByte{~std::uint64_t{0} - 1, 1};
  ASSERT_EQ(lockRange(other.get(), wholeLockByte, LockKind::Exclusive), 0u);
  // An open-ended probe has to stop short of this byte, or a whole-file lock would be mistaken for
  // a record lock.
  EXPECT_FALSE(seen(RangeLockType::Read, 0, 0));
  errno = 0;
  EXPECT_EQ(system.lockWhole(fd, WholeLock::Shared), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ASSERT_EQ(unlockRange(other.get(), wholeLockByte), 0u);
  EXPECT_EQ(system.lockWhole(fd, WholeLock::Shared), 0);
  system.close(fd);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, WhileTheDoorDirectoryIsHeldOthersUseItsFilesButCannotMoveIt) {
  testing::makeDirectory(dir / "DOOR");
  // The door is a subdirectory here, so that it can be renamed to a name beside it while the
  // scratch directory stays where it is.
  const std::string door = dir / "DOOR";
  const int fd = system.open(door, open_flag::readOnly | open_flag::directory, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(system.lockWhole(fd, WholeLock::Exclusive), 0);

  HANDLE created = ::CreateFileW(windowsPath(door + "/GAME.SAV").c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  ::CloseHandle(created);
  // This leaves the door directory empty again, so the refused removal below is due to the hold
  // and not to anything inside it.
  EXPECT_TRUE(::DeleteFileW(windowsPath(door + "/GAME.SAV").c_str()));

  EXPECT_FALSE(::MoveFileW(windowsPath(door).c_str(), windowsPath(dir / "MOVED").c_str()));
  EXPECT_FALSE(::RemoveDirectoryW(windowsPath(door).c_str()));
  EXPECT_TRUE(testing::exists(door));
  system.close(fd);
  // The same move succeeds after the close, so it was the descriptor that prevented it.
  EXPECT_TRUE(::MoveFileW(windowsPath(door).c_str(), windowsPath(dir / "MOVED").c_str()));
}

TEST_F(WindowsSystemCallsTest, AReadOnlyFileIsNeitherDeletedNorChanged) {
  writeFile(dir / "ANNA.USR", "a");
  writeFile(dir / "BOB.USR", "b");
  ::SetFileAttributesW(windowsPath(dir / "BOB.USR").c_str(), FILE_ATTRIBUTE_READONLY);
  const int door = openDoor();
  EXPECT_EQ(system.unlinkAt(door, "ANNA.USR"), 0);
  EXPECT_FALSE(testing::exists(dir / "ANNA.USR"));
  errno = 0;
  EXPECT_EQ(system.unlinkAt(door, "BOB.USR"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(testing::readFile(dir / "BOB.USR"), "b");
  // The attribute is still set: the refused delete did not clear it on the way.
  EXPECT_NE(::GetFileAttributesW(windowsPath(dir / "BOB.USR").c_str()) & FILE_ATTRIBUTE_READONLY,
            0u);
  errno = 0;
  EXPECT_EQ(system.unlinkAt(door, "ANNA.USR"), -1);
  EXPECT_EQ(errno, ENOENT);
  system.close(door);
}

// Stands in for FlushFileBuffers. It sets the last error as the real call would, because that is
// where the reason for a failure is taken from.
BOOL WINAPI failFlush(HANDLE) {
  ::SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

TEST_F(WindowsSystemCallsTest, AFailedFlushIsReported) {
  writeFile(dir / "TALMOR.ASC", "old\r\n");
  const int door = openDoor();
  const int fd = system.openAt(door, "TALMOR.ASC", open_flag::readWrite, 0);
  ASSERT_GE(fd, 0);
  // A real flush succeeds first, so the failure below can only come from the replaced call.
  EXPECT_EQ(system.fsync(fd), 0);
  {
    // The inner block puts the table back before the descriptors are closed.
    CallsRestored restored;
    windowsCalls().flushFileBuffers = failFlush;
    errno = 0;
    EXPECT_EQ(system.fsync(fd), -1);
    EXPECT_EQ(errno, host_error::WriteFault);
  }
  system.close(fd);
  system.close(door);
}

// Fails only the request that continues a search. One that starts it, with
// FileIdBothDirectoryRestartInfo, goes through to Windows, so names may already have been gathered
// when the failure comes.
BOOL WINAPI failSearchContinuation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                   DWORD size) {
  if (kind == FileIdBothDirectoryInfo) {
    ::SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  return ::GetFileInformationByHandleEx(file, kind, info, size);
}

TEST_F(WindowsSystemCallsTest, AnEmptyDirectoryYieldsNothingAndAFailedSearchNothingEither) {
  const int door = openDoor();
  // The list starts with an entry of its own to show that listDirectoryAt replaces what it is
  // given and does not add to it.
  std::vector<std::string> names{"left"};
  ASSERT_EQ(system.listDirectoryAt(door, names), 0);
  EXPECT_TRUE(names.empty());

  writeFile(dir / "A.USR", "a");
  writeFile(dir / "B.USR", "b");
  names = {"left"};
  {
    CallsRestored restored;
    windowsCalls().fileInformationEx = failSearchContinuation;
    errno = 0;
    EXPECT_EQ(system.listDirectoryAt(door, names), -1);
    EXPECT_EQ(errno, host_error::NotReady);
  }
  // After a failure the list is empty, without the names found so far, so a caller cannot take
  // part of a directory for the whole.
  EXPECT_TRUE(names.empty());
  system.close(door);
}

// The entry "LINK.USR" says it is a reparse point, to the search and to a handle of it alike.
BOOL WINAPI reportLinkAsReparsePoint(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                     DWORD size) {
  if (!::GetFileInformationByHandleEx(file, kind, info, size)) return FALSE;
  if (kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo) {
    auto* bytes = static_cast<unsigned char*>(info);
    // The buffer holds a chain of entries of differing lengths. NextEntryOffset is the distance in
    // bytes from the start of one entry to the next, and 0 marks the last.
    for (;;) {
      auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(bytes);
      // FileNameLength counts bytes and the name has no terminating null, so it is halved to get
      // the number of two-byte characters.
      if (std::wstring_view(entry->FileName, entry->FileNameLength / 2) == L"LINK.USR") {
        entry->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      }
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  } else if (kind == FileBasicInfo) {
    wchar_t path[MAX_PATH * 2];
    // The basic facts hold no name, so the handle is asked for its path to find out whether it is
    // the link.
    const DWORD length = ::GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, 0);
    const std::wstring name(path, length);
    // The nine characters are the backslash and the eight of LINK.USR; the backslash keeps a
    // longer name such as "XLINK.USR" from matching. The size is tested first because size() - 9
    // would wrap round for a shorter path.
    if (name.size() >= 9 && name.compare(name.size() - 9, 9, L"\\LINK.USR") == 0) {
      static_cast<FILE_BASIC_INFO*>(info)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  return TRUE;
}

// A symbolic link "LINK.USR" to "TARGET.USR" in the door directory, made for real where the
// host can; where it cannot (Wine's CreateSymbolicLinkW does nothing), LINK.USR is an ordinary
// file that the table of Windows calls reports as a reparse point.
class WindowsReparsePointTest : public WindowsSystemCallsTest {
 protected:
  void SetUp() override {
    writeFile(dir / "TARGET.USR", "target");
    const std::wstring link = windowsPath(dir / "LINK.USR");
    const BOOL made =
        ::CreateSymbolicLinkW(link.c_str(), windowsPath(dir / "TARGET.USR").c_str(), 0);
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    // A successful return is not enough, as Wine's call may claim success without making a link.
    // Only the attribute read back from the new entry proves that there is one.
    if (made && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return;
    }
    ::DeleteFileW(link.c_str());
    writeFile(dir / "LINK.USR", "target");
    windowsCalls().fileInformationEx = reportLinkAsReparsePoint;
  }

  // As a member it is constructed before SetUp runs and destroyed after the test body, so it saves
  // the table before SetUp can change it and restores it whichever way the link was made.
  CallsRestored restored;
};

TEST_F(WindowsReparsePointTest, IsNeitherOpenedNorFollowed) {
  const int door = openDoor();
  // Create without exclusive must not write through the link, so it gives ELOOP like a plain open.
  // With exclusive the name merely being taken decides, which gives EEXIST.
  const struct {
    unsigned flags;
    int error;
  } cases[] = {
      {open_flag::readOnly, ELOOP},
      {open_flag::readWrite, ELOOP},
      {open_flag::readWrite | open_flag::create, ELOOP},
      {open_flag::readWrite | open_flag::create | open_flag::exclusive, EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    errno = 0;
    EXPECT_EQ(system.openAt(door, "LINK.USR", c.flags, 0644), -1);
    EXPECT_EQ(errno, c.error);
  }
  FileStatus info;
  ASSERT_EQ(system.statAt(door, "LINK.USR", false, info), 0);
  EXPECT_EQ(info.kind, FileKind::SymbolicLink);
  // The target is unchanged, so none of the refused opens reached it through the link.
  EXPECT_EQ(testing::readFile(dir / "TARGET.USR"), "target");
  system.close(door);
}

TEST_F(WindowsReparsePointTest, IsLeftOutOfTheSearch) {
  const int door = openDoor();
  std::vector<std::string> names;
  ASSERT_EQ(system.listDirectoryAt(door, names), 0);
  // Only the link is dropped: the file it points to is still listed under its own name.
  EXPECT_EQ(names, std::vector<std::string>{"TARGET.USR"});
  system.close(door);
}

}  // namespace
}  // namespace talmor
