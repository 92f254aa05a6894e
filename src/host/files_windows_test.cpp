// The Windows building blocks against real scratch directories. What the host cannot make for
// real (Wine: no symbolic links, a creation time that is the Unix ctime) is reported through
// the table of Windows calls instead.
#include "host/files_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/calls_windows.h"
#include "host/errors_windows.h"
#include "host/names_windows.h"

namespace talmor {
namespace {

// The conversion is checked with EXPECT because the function returns a value, where ASSERT cannot
// be used: bad UTF-8 fails the test, yet the caller still gets a string and runs on.
std::wstring wide(const std::string& text) {
  std::wstring result;
  EXPECT_TRUE(utf8ToUtf16(text, result)) << text;
  return result;
}

// Empties the directory depth first, since RemoveDirectoryW takes only an empty one, and closes
// the search before that last call because an open search still holds the directory. Results are
// ignored: a path that is already gone leaves nothing to do.
void removeTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW(joinName(path, L"*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // These two entries stand for the directory itself and its parent, not for children to
      // delete. In a do-while loop, continue still runs the condition, so the search moves on to
      // the next entry.
      if (name == L"." || name == L"..") continue;
      // The attributes are reset before deletion because DeleteFileW refuses a read-only file, and
      // the tests make several of those.
      const std::wstring child = joinName(path, name);
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      // The directory bit comes from the search result, read before the attributes were reset.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeTree(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path.c_str());
}

// A fresh directory under the temporary directory, removed with all it holds.
class Scratch {
 public:
  // A new name is tried up to 100 times, built from the process id, the tick count and a counter,
  // so that test programs running side by side and leftovers of earlier runs do not collide.
  Scratch() {
    // Shared by all Scratch objects of the process: two made within one clock tick have the same
    // id and tick count but still differ here.
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW gives a path that ends in a backslash, so the name is appended without one; the
    // length it returns leaves out the NUL.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::wstring(temp, length) + L"talmor-" + std::to_wstring(::GetCurrentProcessId()) +
              L"-" + std::to_wstring(::GetTickCount()) + L"-" + std::to_wstring(++counter);
      if (::CreateDirectoryW(path_.c_str(), nullptr)) return;
      // A name already taken is worth another attempt. Any other failure, such as a missing
      // temporary directory, would meet the next name just the same.
      if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    ADD_FAILURE() << "no scratch directory";
  }
  // The "\\?\" form reaches names that end in a dot or a blank too.
  ~Scratch() { removeTree(L"\\\\?\\" + path_); }
  // Each object removes its directory when it is destroyed, so a copy would remove it while the
  // other is still in use.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::wstring& wpath() const { return path_; }
  std::string path() const { return utf16ToUtf8(path_); }
  std::wstring at(const std::string& name) const { return joinName(path_, wide(name)); }

  // Writes the bytes as given, with no translation of line ends, replacing an earlier file of the
  // name. An ASSERT that fails in here leaves this helper but not the test that called it.
  void write(const std::string& name, const std::string& bytes, DWORD attributes = 0) const {
    HANDLE file = ::CreateFileW(at(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_TRUE(::CloseHandle(file));
    // Set after the handle is closed; 0 means that the file keeps the attributes it was created
    // with.
    if (attributes != 0) {
      ASSERT_TRUE(::SetFileAttributesW(at(name).c_str(), attributes)) << name;
    }
  }
  // Gives at most the first 4096 bytes. The open shares reading alone, so a handle that can still
  // write the file makes it fail: tests close theirs first, or they get "(missing)", which stands
  // for any failed open.
  std::string read(const std::string& name) const {
    HANDLE file = ::CreateFileW(at(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }
  // INVALID_FILE_ATTRIBUTES when there is no such file, which the deletion test uses as its sign
  // that a file is gone.
  DWORD attributes(const std::string& name) const { return ::GetFileAttributesW(at(name).c_str()); }
  void makeDirectory(const std::string& name) const {
    ASSERT_TRUE(::CreateDirectoryW(at(name).c_str(), nullptr)) << name;
  }

 private:
  // Kept without the "\\?\" prefix, so that the tests can hand it to the door as a user would
  // write it; the destructor adds the prefix for itself.
  std::wstring path_;
};

// Another program's handle on a file of the scratch directory.
WindowsHandle otherHandle(const Scratch& scratch, const std::string& name, DWORD access,
                          DWORD share) {
  HANDLE file = ::CreateFileW(scratch.at(name).c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null, while valid() compares
  // with null. Without this mapping a refused open would count as an open handle.
  return WindowsHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// Reads from position 0 whatever was read or written through the handle before, and returns at
// most 4096 bytes.
std::string contents(void* file) {
  std::string bytes(4096, '\0');
  std::size_t done = 0;
  EXPECT_EQ(readAt(file, bytes.data(), bytes.size(), 0, done), 0u);
  bytes.resize(done);
  return bytes;
}

// Puts the table of Windows calls back as it was when a test is done with it.
class CallsRestored {
 public:
  // Copies the whole table, so a test may replace any of its entries. The object has to be made
  // before the first replacement, and it restores the table even when an ASSERT leaves the test
  // early.
  CallsRestored() : saved_(windowsCalls()) {}
  ~CallsRestored() { windowsCalls() = saved_; }

 private:
  WindowsCalls saved_;
};

// --- the door directory -------------------------------------------------------------------

TEST(DoorDirectory, OpensTheDirectoryHoweverItsPathIsWritten) {
  Scratch scratch;
  DoorDirectory reference;
  // Held shared because it stays open during the loop below: an exclusive hold here would make
  // each of those opens fail with ERROR_SHARING_VIOLATION.
  ASSERT_EQ(reference.open(scratch.path(), DoorHold::Shared), 0u);
  // A search from the end that may start no later than position 0 is a test for a prefix.
  EXPECT_EQ(reference.base().rfind(L"\\\\?\\", 0), 0u);

  std::string forward = scratch.path();
  std::replace(forward.begin(), forward.end(), '\\', '/');
  // Splits the path for the relative cases: "C:\T\talmor-1-2-3" gives the parent "C:\T" and the
  // own name "talmor-1-2-3".
  const std::size_t cut = scratch.path().find_last_of('\\');
  const std::string parent = scratch.path().substr(0, cut);
  const std::string own = scratch.path().substr(cut + 1);
  // The current directory belongs to the whole process. It moves to the parent so that the bare
  // name resolves, and is put back afterwards for the tests that follow.
  wchar_t before[MAX_PATH + 1];
  ::GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(wide(parent).c_str()));
  const std::string cases[] = {
      scratch.path(), scratch.path() + "\\", forward, "\\\\?\\" + scratch.path(), own,
      ".\\" + own,    own + "\\..\\" + own,
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    DoorDirectory door;
    ASSERT_EQ(door.open(path, DoorHold::Shared), 0u);
    EXPECT_EQ(door.base(), reference.base());
    EXPECT_EQ(door.path(), utf16ToUtf8(reference.base()));
  }
  ::SetCurrentDirectoryW(before);
}

TEST(DoorDirectory, RefusesWhatIsNotAnOpenableDirectory) {
  Scratch scratch;
  scratch.write("DOOR.CFG", "x\r\n");
  // A missing last name and a missing directory on the way to it give different codes, and a file
  // in the directory's place gives a third. The byte 0x81 cannot begin a UTF-8 character, so that
  // path has no UTF-16 form to open.
  const struct {
    std::string path;
    std::uint32_t error;
  } cases[] = {
      {scratch.path() + "\\DOOR.CFG", ERROR_DIRECTORY},
      {scratch.path() + "\\MISSING", ERROR_FILE_NOT_FOUND},
      {scratch.path() + "\\MISSING\\DEEPER", ERROR_PATH_NOT_FOUND},
      {"", ERROR_INVALID_NAME},
      {scratch.path() + "\\\x81", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DoorDirectory door;
    EXPECT_EQ(door.open(c.path, DoorHold::Exclusive), c.error);
    EXPECT_FALSE(door.isOpen());
  }
}

TEST(DoorDirectory, AnExclusiveHoldKeepsOutEveryOtherHoldAndSharedHoldsShare) {
  Scratch scratch;
  const struct {
    DoorHold first;
    DoorHold second;
    std::uint32_t error;
  } cases[] = {
      {DoorHold::Shared, DoorHold::Shared, 0},
      {DoorHold::Shared, DoorHold::Exclusive, ERROR_SHARING_VIOLATION},
      {DoorHold::Exclusive, DoorHold::Shared, ERROR_SHARING_VIOLATION},
      {DoorHold::Exclusive, DoorHold::Exclusive, ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.first) << " then " << static_cast<int>(c.second));
    DoorDirectory first;
    ASSERT_EQ(first.open(scratch.path(), c.first), 0u);
    DoorDirectory second;
    EXPECT_EQ(second.open(scratch.path(), c.second), c.error);
    first.close();
    // Once the first hold is gone the second kind succeeds, which shows that the refusal came from
    // the hold alone. In the first case `second` is already open here, so open must accept a door
    // that is in use.
    EXPECT_EQ(second.open(scratch.path(), c.second), 0u);
  }
}

TEST(DoorDirectory, WhileHeldOthersUseItsFilesButCannotRenameOrRemoveIt) {
  // The door is a directory inside the scratch one, so that the renamed directory also lands where
  // the cleanup finds it.
  Scratch outer;
  outer.makeDirectory("DOOR");
  const std::wstring directory = outer.at("DOOR");
  DoorDirectory door;
  ASSERT_EQ(door.open(utf16ToUtf8(directory), DoorHold::Exclusive), 0u);

  HANDLE created = ::CreateFileW(joinName(directory, L"GAME.SAV").c_str(), GENERIC_WRITE, 0,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  ::CloseHandle(created);
  // Deleting the file also leaves the directory empty again, so the refusal of RemoveDirectoryW
  // below can only come from the hold and not from what the directory contains.
  EXPECT_TRUE(::DeleteFileW(joinName(directory, L"GAME.SAV").c_str()));

  EXPECT_FALSE(::MoveFileW(directory.c_str(), outer.at("MOVED").c_str()));
  EXPECT_FALSE(::RemoveDirectoryW(directory.c_str()));
  EXPECT_NE(::GetFileAttributesW(directory.c_str()), INVALID_FILE_ATTRIBUTES);
  door.close();
  // The same rename as before, now allowed: closing the door was the one thing that changed.
  EXPECT_TRUE(::MoveFileW(directory.c_str(), outer.at("MOVED").c_str()));
}

// --- files of the door --------------------------------------------------------------------

class DoorFiles : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an open
  // door.
  void SetUp() override { ASSERT_EQ(door.open(scratch.path(), DoorHold::Exclusive), 0u); }

  // Declared before the door because members are destroyed in reverse order: the door lets go of
  // the directory first, and then it can be removed. The other way round, the hold would keep it
  // in place.
  Scratch scratch;
  DoorDirectory door;
};

TEST_F(DoorFiles, OpensTheEntryOfItsNameAsTheAccessAsks) {
  scratch.write("MARPLEX.SCO", "KIM,120\r\n");
  scratch.write("TALMOR.ASC", "old\r\n", FILE_ATTRIBUTE_READONLY);
  // Names match without regard to case, and Create never takes over an existing file. The refused
  // names would lead out of the directory (a separator, "..", a drive), into another stream of a
  // file (":stream"), or are not UTF-8 (0xFF).
  const struct {
    std::string name;
    FileAccess access;
    std::uint32_t error;
  } cases[] = {
      {"MARPLEX.SCO", FileAccess::Read, 0},
      {"marplex.sco", FileAccess::Read, 0},
      {"MARPLEX.SCO", FileAccess::Examine, 0},
      {"MARPLEX.SCO", FileAccess::Append, 0},
      {"MARPLEX.SCO", FileAccess::Create, ERROR_FILE_EXISTS},
      {"TALMOR.ASC", FileAccess::Read, 0},
      {"TALMOR.ASC", FileAccess::Append, ERROR_ACCESS_DENIED},
      {"MISSING.SCO", FileAccess::Read, ERROR_FILE_NOT_FOUND},
      {"MISSING.SCO", FileAccess::Append, ERROR_FILE_NOT_FOUND},
      {"", FileAccess::Read, ERROR_INVALID_NAME},
      {"..", FileAccess::Read, ERROR_INVALID_NAME},
      {"..\\MARPLEX.SCO", FileAccess::Read, ERROR_INVALID_NAME},
      {"SUB/MARPLEX.SCO", FileAccess::Read, ERROR_INVALID_NAME},
      {"C:MARPLEX.SCO", FileAccess::Read, ERROR_INVALID_NAME},
      {"MARPLEX.SCO:stream", FileAccess::Create, ERROR_INVALID_NAME},
      {"MARPLEX\xFF.SCO", FileAccess::Read, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << static_cast<int>(c.access));
    // Closed at the end of each turn; a handle left from an Append case would make the next open
    // of that file a sharing violation.
    WindowsHandle file;
    EXPECT_EQ(openInDoor(door, c.name, c.access, file), c.error);
    // A refused open must leave the handle empty, so that callers may test either the code or the
    // handle.
    EXPECT_EQ(file.valid(), c.error == 0);
  }
  WindowsHandle score;
  ASSERT_EQ(openInDoor(door, "MARPLEX.SCO", FileAccess::Read, score), 0u);
  EXPECT_EQ(contents(score.get()), "KIM,120\r\n");
}

TEST_F(DoorFiles, ADirectoryIsRefusedAsAFile) {
  scratch.makeDirectory("SUB.SCO");
  // Examine is among them although it reads no data: the refusal does not depend on the access
  // asked for.
  for (const FileAccess access : {FileAccess::Examine, FileAccess::Read, FileAccess::Append}) {
    SCOPED_TRACE(static_cast<int>(access));
    WindowsHandle file;
    EXPECT_EQ(openInDoor(door, "SUB.SCO", access, file), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(file.valid());
  }
}

TEST_F(DoorFiles, LongAndNonAsciiNamesAreFilesAsTheyAreSpelt) {
  // Ordinary Windows paths lose a trailing dot or blank, so the last two names survive only if the
  // door joins them to its "\\?\" base. The bytes C3 AB are one UTF-8 character.
  const std::string names[] = {"Hall of Fame bulletin for the board.ans", "Zo\xC3\xAB.usr",
                               "trailing dot.", "trailing blank "};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    WindowsHandle file;
    ASSERT_EQ(openInDoor(door, name, FileAccess::Create, file), 0u);
    std::size_t done = 0;
    ASSERT_EQ(writeAt(file.get(), "line\r\n", 6, 0, done), 0u);
    EXPECT_EQ(done, 6u);
    // The handle of a created file shuts out others, so it has to be closed before the same name
    // is opened for reading.
    EXPECT_EQ(file.close(), 0u);
    WindowsHandle again;
    ASSERT_EQ(openInDoor(door, name, FileAccess::Read, again), 0u);
    EXPECT_EQ(contents(again.get()), "line\r\n");
  }
  std::vector<std::string> listed;
  ASSERT_EQ(listOrdinaryFiles(door, listed), 0u);
  // Both lists are sorted because the search promises no order of its own.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

TEST_F(DoorFiles, WritesReadsAndLengthsGoByPosition) {
  WindowsHandle file;
  ASSERT_EQ(openInDoor(door, "TALMOR.ANS", FileAccess::Create, file), 0u);
  std::size_t done = 0;
  ASSERT_EQ(writeAt(file.get(), "header\r\n", 8, 0, done), 0u);
  // The header's 8 bytes fill positions 0 to 7, so the entry starts at 8 and its 7 bytes end at
  // 14, which makes the file 15 bytes long.
  ASSERT_EQ(writeAt(file.get(), "entry\r\n", 7, 8, done), 0u);
  EXPECT_EQ(flushFile(file.get()), 0u);
  char buffer[5];
  ASSERT_EQ(readAt(file.get(), buffer, sizeof buffer, 8, done), 0u);
  EXPECT_EQ(std::string(buffer, done), "entry");
  // Position 15 is the end of the file: the read succeeds with 0 bytes and does not give an error.
  ASSERT_EQ(readAt(file.get(), buffer, sizeof buffer, 15, done), 0u);
  EXPECT_EQ(done, 0u);
  WindowsFileFacts facts;
  ASSERT_EQ(fileFacts(file.get(), facts), 0u);
  EXPECT_EQ(facts.size, 15);
  EXPECT_EQ(facts.links, 1u);
  // Cutting the file at 8 drops the entry and keeps the header whole.
  ASSERT_EQ(setFileLength(file.get(), 8), 0u);
  EXPECT_EQ(file.close(), 0u);
  EXPECT_EQ(scratch.read("TALMOR.ANS"), "header\r\n");
}

TEST_F(DoorFiles, TwoNamesOfOneFileShareItsIdentityAndOtherFilesDoNot) {
  scratch.write("A.USR", "a");
  scratch.write("B.USR", "b");
  // A hard link gives the file a second name, not a copy, so A.USR and C.USR must show the same
  // identity and a count of 2 links.
  ASSERT_TRUE(::CreateHardLinkW(scratch.at("C.USR").c_str(), scratch.at("A.USR").c_str(), nullptr));
  WindowsHandle a, b, c;
  ASSERT_EQ(openInDoor(door, "A.USR", FileAccess::Examine, a), 0u);
  ASSERT_EQ(openInDoor(door, "B.USR", FileAccess::Examine, b), 0u);
  ASSERT_EQ(openInDoor(door, "C.USR", FileAccess::Examine, c), 0u);
  WindowsFileFacts fa, fb, fc;
  ASSERT_EQ(fileFacts(a.get(), fa), 0u);
  ASSERT_EQ(fileFacts(b.get(), fb), 0u);
  ASSERT_EQ(fileFacts(c.get(), fc), 0u);
  EXPECT_EQ(fa.volumeSerial, fc.volumeSerial);
  EXPECT_EQ(fa.fileIndex, fc.fileIndex);
  EXPECT_NE(fa.fileIndex, fb.fileIndex);
  EXPECT_EQ(fa.links, 2u);
}

// Wine reports the Unix ctime as the creation time: the time is given instead.
LONGLONG reported = 0;

// Lets the real call fill the structure and then replaces the creation time alone, so the other
// facts stay true. The value comes from a global because a plain function in the table cannot
// carry any state.
BOOL WINAPI reportCreationTime(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                               DWORD size) {
  if (!::GetFileInformationByHandleEx(file, kind, info, size)) return FALSE;
  if (kind == FileBasicInfo) static_cast<FILE_BASIC_INFO*>(info)->CreationTime.QuadPart = reported;
  return TRUE;
}

TEST_F(DoorFiles, ACreationTimeIsTakenInWholeSecondsSince1970) {
  scratch.write("MARPLEX.SCO", "KIM,120\r\n");
  CallsRestored restored;
  windowsCalls().fileInformationEx = reportCreationTime;
  // File times count steps of 100 ns from 1601, and 116444736000000000 is the start of 1970. One
  // step earlier must give -1, as division toward zero would give 0. In the 2026 case
  // 17,964,576,000,000,000 steps are 1,796,457,600 seconds, and the 9,999,999 added fall just
  // short of another.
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
    // Set before the file is opened, so that any query made while opening sees the same time as
    // fileFacts.
    reported = c.fileTime;
    WindowsHandle file;
    ASSERT_EQ(openInDoor(door, "MARPLEX.SCO", FileAccess::Examine, file), 0u);
    WindowsFileFacts facts;
    ASSERT_EQ(fileFacts(file.get(), facts), 0u);
    EXPECT_EQ(facts.creationTime, c.seconds);
  }
}

// --- reparse points ------------------------------------------------------------------------

BOOL WINAPI reportLinkAsReparsePoint(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                     DWORD size) {
  // The real call runs first: the entries have to be in the buffer before one of them can be
  // marked.
  if (!::GetFileInformationByHandleEx(file, kind, info, size)) return FALSE;
  // A search starts with the restart class and goes on with the other, so both are covered and the
  // link is marked in whichever batch it comes.
  if (kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo) {
    auto* bytes = static_cast<unsigned char*>(info);
    for (;;) {
      auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(bytes);
      // FileNameLength counts bytes and the name has no terminating NUL: the 16 bytes of
      // "LINK.USR" are 8 characters.
      if (std::wstring_view(entry->FileName, entry->FileNameLength / 2) == L"LINK.USR") {
        entry->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      }
      if (entry->NextEntryOffset == 0) break;
      // The offset is in bytes from the start of this entry, hence the byte pointer; 0 marks the
      // last entry.
      bytes += entry->NextEntryOffset;
    }
  } else if (kind == FileBasicInfo) {
    // The basic facts carry no name, so the handle is asked for its path to find out whether it is
    // the link.
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, 0);
    const std::wstring name(path, length);
    // The 9 characters include the backslash, so that "XLINK.USR" does not match. The length is
    // tested first because the subtraction would wrap round for a shorter path.
    if (name.size() >= 9 && name.compare(name.size() - 9, 9, L"\\LINK.USR") == 0) {
      static_cast<FILE_BASIC_INFO*>(info)->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
  }
  return TRUE;
}

// A symbolic link "LINK.USR" to "TARGET.USR" in the scratch directory, made for real where the
// host can; where it cannot (Wine's CreateSymbolicLinkW does nothing), LINK.USR is an ordinary
// file that the table of Windows calls reports as a reparse point, to the search and to the
// opened handle alike.
class ReparsePoint : public DoorFiles {
 protected:
  void SetUp() override {
    DoorFiles::SetUp();
    scratch.write("TARGET.USR", "target");
    const BOOL made =
        ::CreateSymbolicLinkW(scratch.at("LINK.USR").c_str(), scratch.at("TARGET.USR").c_str(), 0);
    const DWORD attributes = scratch.attributes("LINK.USR");
    // Success is not taken on the call's word: the name must exist and carry the reparse
    // attribute, which GetFileAttributesW reports for the link itself and not for its target.
    if (made && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return;
    }
    ::DeleteFileW(scratch.at("LINK.USR").c_str());
    scratch.write("LINK.USR", "target");
    windowsCalls().fileInformationEx = reportLinkAsReparsePoint;
  }

  // Made together with the fixture, before SetUp replaces the entry, so it holds the real table.
  CallsRestored restored;
};

TEST_F(ReparsePoint, IsNeitherOpenedNorFollowed) {
  for (const FileAccess access :
       {FileAccess::Examine, FileAccess::Read, FileAccess::Append, FileAccess::Create}) {
    SCOPED_TRACE(static_cast<int>(access));
    WindowsHandle file;
    const std::uint32_t error = openInDoor(door, "LINK.USR", access, file);
    // Create finds the name taken before it matters what it is, so its code differs from that of
    // the other accesses.
    EXPECT_EQ(error, access == FileAccess::Create ? std::uint32_t{ERROR_FILE_EXISTS}
                                                  : windows_error::StoppedOnSymlink);
    EXPECT_FALSE(file.valid());
  }
  // Opening for Append or Create through the link would have reached this file; its bytes must be
  // as they were.
  EXPECT_EQ(scratch.read("TARGET.USR"), "target");
}

TEST_F(ReparsePoint, IsLeftOutOfTheSearch) {
  std::vector<std::string> names;
  ASSERT_EQ(listOrdinaryFiles(door, names), 0u);
  EXPECT_EQ(names, std::vector<std::string>{"TARGET.USR"});
}

// --- the search and deletion --------------------------------------------------------------

TEST_F(DoorFiles, TheSearchYieldsOrdinaryFilesOnly) {
  scratch.write("ANNA.USR", "a");
  scratch.write("BOB.USR", "b", FILE_ATTRIBUTE_READONLY);
  scratch.write("MARPLEX.INX", "i", FILE_ATTRIBUTE_ARCHIVE);
  scratch.write("KIM.USR", "k", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  scratch.write("HIDDEN.SAV", "h", FILE_ATTRIBUTE_HIDDEN);
  scratch.write("SYSTEM.SAV", "s", FILE_ATTRIBUTE_SYSTEM);
  scratch.write("BOTH.SCO", "s", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // listOrdinaryEntries names directories too, so this entry checks that listOrdinaryFiles leaves
  // them out even when the name looks like a file's.
  scratch.makeDirectory("FOLDER.USR");
  std::vector<std::string> names;
  ASSERT_EQ(listOrdinaryFiles(door, names), 0u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ANNA.USR", "BOB.USR", "KIM.USR", "MARPLEX.INX"}));
}

// Fails from the second request on: the first uses the restart class and passes through. The
// failure thus comes when the search has already gathered names.
BOOL WINAPI failSearchContinuation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                   DWORD size) {
  if (kind == FileIdBothDirectoryInfo) {
    ::SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  return ::GetFileInformationByHandleEx(file, kind, info, size);
}

TEST_F(DoorFiles, AnEmptyDirectoryYieldsNothingAndAFailedSearchNothingEither) {
  // The name put in beforehand shows that the search replaces the list instead of adding to it.
  std::vector<std::string> names{"left"};
  ASSERT_EQ(listOrdinaryFiles(door, names), 0u);
  EXPECT_TRUE(names.empty());

  scratch.write("A.USR", "a");
  scratch.write("B.USR", "b");
  CallsRestored restored;
  windowsCalls().fileInformationEx = failSearchContinuation;
  EXPECT_EQ(listOrdinaryFiles(door, names), std::uint32_t{ERROR_NOT_READY});
  // The first request had already returned A.USR and B.USR; a partial list must not reach the
  // caller as if it were complete.
  EXPECT_TRUE(names.empty());
}

TEST_F(DoorFiles, DeletionRemovesAFileAndLeavesAReadOnlyOneAsItWas) {
  scratch.write("ANNA.USR", "a");
  scratch.write("BOB.USR", "b", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(deleteInDoor(door, "ANNA.USR"), 0u);
  EXPECT_EQ(scratch.attributes("ANNA.USR"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(deleteInDoor(door, "BOB.USR"), std::uint32_t{ERROR_ACCESS_DENIED});
  EXPECT_EQ(scratch.read("BOB.USR"), "b");
  // The read-only mark must survive the refusal: deletion may not clear it to get its way.
  EXPECT_NE(scratch.attributes("BOB.USR") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(deleteInDoor(door, "ANNA.USR"), std::uint32_t{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(deleteInDoor(door, "..\\BOB.USR"), std::uint32_t{ERROR_INVALID_NAME});
}

// --- other programs ------------------------------------------------------------------------

TEST_F(DoorFiles, AFileAnotherProgramHoldsWithoutSharingIsInUse) {
  scratch.write("MARPLEX.SCO", "KIM,120\r\n");
  // Sharing is checked both ways: each open must allow the access of the other. The run's Read
  // therefore fails beside a writer that shares everything it can, and its Append beside a mere
  // reader. Examine asks for no data, so even a handle that shares nothing lets it through.
  const struct {
    DWORD otherAccess;
    DWORD otherShare;
    FileAccess access;
    std::uint32_t error;
  } cases[] = {
      {GENERIC_READ, 0, FileAccess::Read, ERROR_SHARING_VIOLATION},
      {GENERIC_READ, 0, FileAccess::Append, ERROR_SHARING_VIOLATION},
      {GENERIC_READ, 0, FileAccess::Examine, 0},
      {GENERIC_READ, FILE_SHARE_READ, FileAccess::Read, 0},
      {GENERIC_READ, FILE_SHARE_READ, FileAccess::Append, ERROR_SHARING_VIOLATION},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, FileAccess::Read,
       ERROR_SHARING_VIOLATION},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, FileAccess::Append,
       ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.otherAccess << " " << c.otherShare << " " << static_cast<int>(c.access));
    // Lives for one turn, so that each case meets a single other program.
    WindowsHandle other = otherHandle(scratch, "MARPLEX.SCO", c.otherAccess, c.otherShare);
    ASSERT_TRUE(other.valid());
    WindowsHandle file;
    EXPECT_EQ(openInDoor(door, "MARPLEX.SCO", c.access, file), c.error);
  }
  WindowsHandle held = otherHandle(scratch, "MARPLEX.SCO", GENERIC_READ, 0);
  EXPECT_EQ(deleteInDoor(door, "MARPLEX.SCO"), std::uint32_t{ERROR_SHARING_VIOLATION});
  held.close();
  EXPECT_EQ(deleteInDoor(door, "MARPLEX.SCO"), 0u);
}

TEST_F(DoorFiles, AFileTheRunAppendsToIsBusyForOthersUntilItIsClosed) {
  scratch.write("TALMOR.ASC", "old\r\n");
  WindowsHandle appended;
  ASSERT_EQ(openInDoor(door, "TALMOR.ASC", FileAccess::Append, appended), 0u);
  // The other program offers every kind of sharing, so a refusal can only come from what the run's
  // own handle allows.
  for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
    SCOPED_TRACE(access);
    EXPECT_FALSE(otherHandle(scratch, "TALMOR.ASC", access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                     .valid());
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  }
  WindowsHandle created;
  ASSERT_EQ(openInDoor(door, "TALMOR.ANS", FileAccess::Create, created), 0u);
  EXPECT_FALSE(otherHandle(scratch, "TALMOR.ANS", GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                   .valid());
  appended.close();
  // Closing the appended file frees that one at once, while the created file is still held.
  EXPECT_TRUE(otherHandle(scratch, "TALMOR.ASC", GENERIC_READ, FILE_SHARE_READ).valid());
}

TEST_F(DoorFiles, AnotherProgramsRegionLockIsSeenByTheProbe) {
  scratch.write("MARPLEX.SAV", std::string(100, 'x'));
  WindowsHandle other = otherHandle(scratch, "MARPLEX.SAV", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(other.valid());
  WindowsHandle file;
  ASSERT_EQ(openInDoor(door, "MARPLEX.SAV", FileAccess::Examine, file), 0u);
  // Locks belong to a handle, not to the process, so this second handle sees the first one's locks
  // as another program would. It never holds a lock itself, as probeLocks requires.
  WindowsHandle reader = otherHandle(scratch, "MARPLEX.SAV", GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(reader.valid());

  EXPECT_EQ(probeLocks(reader.get(), everyByte, LockKind::Exclusive), 0u);
  // A shared lock stands in the way of an exclusive one but not of another shared one. The last
  // range is the byte at 18446744073709551614, which a probe of the whole file must still reach.
  const struct {
    LockKind held;
    ByteRange range;
    LockKind probed;
    std::uint32_t error;
  } cases[] = {
      {LockKind::Exclusive, {10, 5}, LockKind::Shared, ERROR_LOCK_VIOLATION},
      {LockKind::Exclusive, {10, 5}, LockKind::Exclusive, ERROR_LOCK_VIOLATION},
      {LockKind::Shared, {10, 5}, LockKind::Shared, 0},
      {LockKind::Shared, {10, 5}, LockKind::Exclusive, ERROR_LOCK_VIOLATION},
      // Beyond the end of the file, where a program reserves the bytes it is about to add.
      {LockKind::Exclusive, {1000, 1}, LockKind::Exclusive, ERROR_LOCK_VIOLATION},
      {LockKind::Exclusive, {~std::uint64_t{0} - 1, 1}, LockKind::Shared, ERROR_LOCK_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.held) << " " << c.range.offset << " "
                                    << static_cast<int>(c.probed));
    ASSERT_EQ(lockRange(other.get(), c.range, c.held), 0u);
    EXPECT_EQ(probeLocks(reader.get(), everyByte, c.probed), c.error);
    // Bytes 0 to 9 end just before the lock on 10 to 14, so the probe must find them free: ranges
    // that touch do not overlap.
    EXPECT_EQ(probeLocks(reader.get(), {0, 10}, c.probed), 0u);
    ASSERT_EQ(unlockRange(other.get(), c.range), 0u);
    // Shows that the lock is gone. Had a probe kept its own lock, the next case's lockRange on the
    // other handle would fail.
    EXPECT_EQ(probeLocks(reader.get(), everyByte, LockKind::Exclusive), 0u);
  }
}

// Sets the last error as the real call does, since that is where flushFile finds the code it
// returns.
BOOL WINAPI failFlush(HANDLE) {
  ::SetLastError(ERROR_WRITE_FAULT);
  return FALSE;
}

TEST_F(DoorFiles, AFailedFlushIsReported) {
  scratch.write("TALMOR.ASC", "old\r\n");
  WindowsHandle file;
  ASSERT_EQ(openInDoor(door, "TALMOR.ASC", FileAccess::Append, file), 0u);
  // The real flush succeeds on this handle first, so the failure below comes from the replaced
  // call.
  EXPECT_EQ(flushFile(file.get()), 0u);
  CallsRestored restored;
  windowsCalls().flushFileBuffers = failFlush;
  EXPECT_EQ(flushFile(file.get()), std::uint32_t{ERROR_WRITE_FAULT});
}

}  // namespace
}  // namespace talmor
