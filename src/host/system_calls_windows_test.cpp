// The file layer's system calls on Windows against real scratch directories: what only Windows
// has (drive letters, share modes, LockFileEx, hidden and system files, the read-only
// attribute, the hold of a directory). A reparse point, which Wine cannot make, is reported
// through the table of Windows calls.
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
#include "host/names_windows.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::failureOf;
using testing::TempDirectory;
using testing::writeFile;

std::wstring windowsPath(const std::string& path) {
  std::wstring wide;
  EXPECT_TRUE(utf8ToUtf16(path.substr(1), wide));
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

// Another program's handle of a file.
class OtherHandle {
 public:
  OtherHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(windowsPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~OtherHandle() { ::CloseHandle(handle_); }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Every file's attributes say it is a reparse point, as a symbolic link's do.
BOOL WINAPI reportFilesAsReparsePoints(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out,
                                       DWORD size) {
  if (!::GetFileInformationByHandleEx(file, kind, out, size)) return FALSE;
  if (kind == FileBasicInfo) {
    auto* basic = static_cast<FILE_BASIC_INFO*>(out);
    if ((basic->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      basic->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  return TRUE;
}

class WindowsSystemCallsTest : public ::testing::Test {
 protected:
  int openDoor() {
    const int fd = system.open(dir.path(), open_flag::readOnly | open_flag::directory, 0);
    EXPECT_GE(fd, 0) << errno;
    return fd;
  }

  TempDirectory dir;
  SystemCalls& system = realSystemCalls();
};

TEST_F(WindowsSystemCallsTest, PathsWithADriveLetterAreTheRunsOwnForm) {
  const std::string current = currentWorkingDirectory();
  ASSERT_GE(current.size(), 3u);
  EXPECT_EQ(current[0], '/');
  EXPECT_EQ(current[2], ':');
  EXPECT_EQ(current.find('\\'), std::string::npos);
  EXPECT_EQ(operatorPath("C:\\DOORS\\MARPLEX"), "/C:/DOORS/MARPLEX");
  EXPECT_EQ(operatorPath("C:\\DOORS\\..\\GAME\\"), "/C:/GAME");
  EXPECT_EQ(operatorPath("/C:/DOORS"), "/C:/DOORS");
  EXPECT_EQ(operatorPath("door"), "door");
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
  for (const char* name : {"A.USR", "HIDDEN.USR", "SYSTEM.USR", "RO.USR", "ARCHIVED.USR"}) {
    writeFile(dir / name, "x");
  }
  testing::makeDirectory(dir / "SUB");
  ::SetFileAttributesW(windowsPath(dir / "HIDDEN.USR").c_str(), FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(windowsPath(dir / "SYSTEM.USR").c_str(), FILE_ATTRIBUTE_SYSTEM);
  ::SetFileAttributesW(windowsPath(dir / "RO.USR").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW(windowsPath(dir / "ARCHIVED.USR").c_str(), FILE_ATTRIBUTE_ARCHIVE);
  const int door = openDoor();
  std::vector<std::string> names;
  ASSERT_EQ(system.listDirectoryAt(door, names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.USR", "ARCHIVED.USR", "RO.USR", "SUB"}));
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, AFileHeldWithoutSharingIsBusy) {
  writeFile(dir / "MARPLEX.SCO", "x");
  const int door = openDoor();
  {
    const OtherHandle other(dir / "MARPLEX.SCO", GENERIC_READ | GENERIC_WRITE, 0);
    for (const unsigned way : {open_flag::readOnly, open_flag::readWrite}) {
      SCOPED_TRACE(way);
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
  at.Offset = 10;
  ASSERT_TRUE(
      ::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 5, 0, &at));
  const int fd = system.openAt(door, "TALMOR.ASC", open_flag::readOnly, 0);
  ASSERT_GE(fd, 0);
  LockRange whole{RangeLockType::Write, 0, 0};
  ASSERT_EQ(system.testRangeLock(fd, whole), 0);
  EXPECT_EQ(whole.type, RangeLockType::Write);
  LockRange before{RangeLockType::Write, 0, 10};
  ASSERT_EQ(system.testRangeLock(fd, before), 0);
  EXPECT_EQ(before.type, RangeLockType::None);
  // The whole-file lock is apart from the bytes: another's region lock does not stop it.
  EXPECT_EQ(system.lockWhole(fd, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(fd, WholeLock::Unlock), 0);
  ::UnlockFileEx(other.get(), 0, 5, 0, &at);
  ASSERT_EQ(system.testRangeLock(fd, whole), 0);
  EXPECT_EQ(whole.type, RangeLockType::None);
  system.close(fd);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, WholeFileLocksKeepEachOtherOutAsFlockDoes) {
  writeFile(dir / "TALMOR.ANS", "x");
  const int door = openDoor();
  const int first = system.openAt(door, "TALMOR.ANS", open_flag::readOnly, 0);
  const int second = system.openAt(door, "TALMOR.ANS", open_flag::readOnly, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(system.lockWhole(first, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(second, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(second, WholeLock::Unlock), 0);
  errno = 0;
  EXPECT_EQ(system.lockWhole(second, WholeLock::Exclusive), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // Closing lets it go.
  system.close(first);
  EXPECT_EQ(system.lockWhole(second, WholeLock::Exclusive), 0);
  system.close(second);
  system.close(door);
}

TEST_F(WindowsSystemCallsTest, OneHolderOfADoorDirectoryAtATime) {
  int run = openDoor();
  const int other = openDoor();
  const int dry = openDoor();
  EXPECT_EQ(system.lockWhole(run, WholeLock::Exclusive), 0);
  errno = 0;
  EXPECT_EQ(system.lockWhole(other, WholeLock::Exclusive), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(system.lockWhole(dry, WholeLock::Shared), -1);
  // Files in it are still reached meanwhile.
  writeFile(dir / "NOTES.TXT", "x");
  EXPECT_EQ(system.unlinkAt(run, "NOTES.TXT"), 0);
  system.close(run);
  EXPECT_EQ(system.lockWhole(dry, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(other, WholeLock::Shared), 0);
  EXPECT_EQ(system.lockWhole(run = openDoor(), WholeLock::Exclusive), -1);
  system.close(run);
  system.close(other);
  system.close(dry);
}

TEST_F(WindowsSystemCallsTest, ADoorDirectoryThatIsTheCurrentDirectoryCanBeHeld) {
  const std::string saved = currentWorkingDirectory();
  const int door = openDoor();
  ASSERT_EQ(system.changeDirectory(door), 0);
  const int lock = system.openAt(door, ".", open_flag::readOnly | open_flag::directory, 0);
  EXPECT_EQ(system.lockWhole(lock, WholeLock::Exclusive), 0);
  // Nobody renames it meanwhile.
  EXPECT_FALSE(::MoveFileExW(windowsPath(dir.path()).c_str(),
                             (windowsPath(dir.path()) + L"-moved").c_str(), 0));
  system.close(lock);
  system.close(door);
  std::wstring back;
  ASSERT_TRUE(utf8ToUtf16(saved.substr(1), back));
  ASSERT_TRUE(::SetCurrentDirectoryW(back.c_str()));
}

TEST_F(WindowsSystemCallsTest, AReadOnlyFileIsOpenedForReadingOnly) {
  writeFile(dir / "RO.USR", "kept");
  ::SetFileAttributesW(windowsPath(dir / "RO.USR").c_str(), FILE_ATTRIBUTE_READONLY);
  const int door = openDoor();
  const int fd = system.openAt(door, "RO.USR", open_flag::readWrite, 0);
  ASSERT_GE(fd, 0);
  FileStatus info;
  ASSERT_EQ(system.fstat(fd, info), 0);
  EXPECT_TRUE(isReadOnly(info));
  EXPECT_EQ(system.pwrite(fd, "x", 1, 0), -1);
  system.close(fd);
  errno = 0;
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
  const auto saved = calls.fileInformationEx;
  calls.fileInformationEx = reportFilesAsReparsePoints;
  errno = 0;
  const int fd = system.openAt(door, "TALMOR.ASC", open_flag::readWrite, 0);
  const int error = errno;
  FileStatus info;
  const int stated = system.statAt(door, "TALMOR.ASC", false, info);
  calls.fileInformationEx = saved;
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(error, ELOOP);
  ASSERT_EQ(stated, 0);
  EXPECT_EQ(info.kind, FileKind::SymbolicLink);
  system.close(door);
}

}  // namespace
}  // namespace talmor
