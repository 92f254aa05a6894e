/*
 * Checks that a Windows error code keeps its meaning through the two steps it takes to a report:
 * errnoForWindowsError turns the code into an errno or a host_error value, and fileFailure turns
 * that, together with the operation, into a numbered failure. The three tables pin the number for
 * a code and an operation, the errno between the two steps, and the words of refusalText and
 * failureReason. The codes are passed in as constants, so no file or drive has to be brought into
 * the condition under test.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "base/failure_policy.h"
#include "files/paths/file_failures.h"
#include "host/errors_windows.h"
#include "host/system_calls.h"

namespace talmor {
namespace {

// The number belongs to the pair of code and operation, so one code stands in several rows:
// ERROR_FILE_NOT_FOUND is 53 for an open for reading, 75 for an open to append and 76 for a
// creation, while ERROR_DISK_FULL is 61 for a write, 67 for a creation and 53 for an open for
// reading.
TEST(WindowsFailures, EachCodeBecomesTheFailureTheDosProgramReported) {
  using Op = FileOperation;
  const struct {
    std::uint32_t code;
    Op operation;
    std::int16_t number;
  } cases[] = {
      // Missing files and directories.
      {ERROR_FILE_NOT_FOUND, Op::OpenForReading, 53},
      {ERROR_FILE_NOT_FOUND, Op::OpenExisting, 75},
      {ERROR_FILE_NOT_FOUND, Op::Create, 76},
      {ERROR_FILE_NOT_FOUND, Op::Delete, 53},
      {ERROR_PATH_NOT_FOUND, Op::OpenExisting, 75},
      {ERROR_PATH_NOT_FOUND, Op::Create, 76},
      {ERROR_PATH_NOT_FOUND, Op::Delete, 53},
      {ERROR_DIRECTORY, Op::OpenForReading, 76},
      {ERROR_BAD_NETPATH, Op::Create, 76},
      {windows_error::StoppedOnSymlink, Op::OpenExisting, 76},
      {ERROR_INVALID_NAME, Op::OpenForReading, 64},
      {ERROR_FILENAME_EXCED_RANGE, Op::Create, 64},
      // Handles, access and memory.
      {ERROR_TOO_MANY_OPEN_FILES, Op::OpenForReading, 67},
      {ERROR_ACCESS_DENIED, Op::OpenExisting, 75},
      {ERROR_ACCESS_DENIED, Op::OpenForReading, 75},
      {ERROR_ACCESS_DENIED, Op::Delete, 75},
      {ERROR_INVALID_HANDLE, Op::Read, 75},
      {ERROR_NOT_ENOUGH_MEMORY, Op::Read, 7},
      {ERROR_FILE_EXISTS, Op::Create, 75},
      // A full disk: a write that it cannot hold, or a full directory when a file is created.
      {ERROR_DISK_FULL, Op::Write, 61},
      {ERROR_HANDLE_DISK_FULL, Op::Write, 61},
      {windows_error::DiskQuotaExceeded, Op::Write, 61},
      {ERROR_DISK_FULL, Op::Create, 67},
      {ERROR_DISK_FULL, Op::OpenForReading, 53},
      // Device conditions, in every operation but a deletion, which is refused by the file or
      // fails for some other reason, as on every host.
      {ERROR_SHARING_VIOLATION, Op::OpenForReading, 70},
      {ERROR_LOCK_VIOLATION, Op::Read, 70},
      {ERROR_LOCK_VIOLATION, Op::Write, 70},
      {ERROR_WRITE_PROTECT, Op::Create, 70},
      {ERROR_INVALID_DRIVE, Op::OpenForReading, 68},
      {ERROR_BAD_UNIT, Op::Read, 68},
      {ERROR_NOT_READY, Op::OpenForReading, 71},
      {ERROR_NOT_DOS_DISK, Op::Read, 72},
      {ERROR_UNRECOGNIZED_MEDIA, Op::OpenExisting, 72},
      {ERROR_OUT_OF_PAPER, Op::Write, 27},
      {ERROR_WRITE_FAULT, Op::Write, 25},
      {ERROR_CRC, Op::Read, 57},
      {ERROR_SECTOR_NOT_FOUND, Op::Read, 57},
      {ERROR_SHARING_VIOLATION, Op::Delete, 53},
      {ERROR_WRITE_PROTECT, Op::Delete, 53},
      {ERROR_NOT_READY, Op::Delete, 53},
      {ERROR_GEN_FAILURE, Op::Delete, 53},
      // Anything else, by the operation.
      {ERROR_INVALID_PARAMETER, Op::OpenForReading, 53},
      {ERROR_INVALID_PARAMETER, Op::OpenExisting, 75},
      {ERROR_INVALID_PARAMETER, Op::Create, 75},
      {ERROR_INVALID_PARAMETER, Op::Read, 57},
      {ERROR_INVALID_PARAMETER, Op::Write, 57},
      {ERROR_INVALID_PARAMETER, Op::Delete, 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "code " << c.code << ", operation " << static_cast<int>(c.operation));
    // The first step is not told the operation, so its errno has to carry the whole condition:
    // ERROR_WRITE_PROTECT becomes EROFS whatever was tried, and it is fileFailure that makes 70 of
    // it for Create and 53 for Delete.
    const RunError error = fileFailure(c.operation, errnoForWindowsError(c.code));
    EXPECT_EQ(error.number, c.number);
    EXPECT_EQ(error.message, failureMessage(c.number));
  }
}

// Codes may share an errno, as ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND share ENOENT, but a
// sharing violation (EBUSY) and a lock violation (EAGAIN) must stay apart, since refusalText has
// different words for them. Drive and device conditions come back through the same int as
// host_error values.
TEST(WindowsFailures, CallersThatSpeakErrnoGetTheNearestOne) {
  const struct {
    std::uint32_t code;
    int error;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_SHARING_VIOLATION, EBUSY},
      {ERROR_LOCK_VIOLATION, EAGAIN},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {windows_error::StoppedOnSymlink, ELOOP},
      {ERROR_NOT_SUPPORTED, EINVAL},
      {ERROR_CRC, EIO},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_INVALID_DRIVE, host_error::NoSuchDrive},
      {ERROR_NOT_READY, host_error::NotReady},
      {ERROR_WRITE_FAULT, host_error::WriteFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(errnoForWindowsError(c.code), c.error);
  }
}

// The words follow the condition, not the failure number: a full disk met on an open for reading
// is failure 53, "File not found" by its message, yet its reason is still "the disk is full".
TEST(WindowsFailures, AreToldInTheWordsOfEveryHost) {
  const struct {
    std::uint32_t code;
    const char* reason;  // refusalText's, and the reason line's for an open for reading
  } cases[] = {
      {ERROR_ACCESS_DENIED, "access refused"},
      {ERROR_SHARING_VIOLATION, "it is in use"},
      {ERROR_LOCK_VIOLATION, "it is locked by another program"},
      {ERROR_WRITE_PROTECT, "the disk is write-protected"},
      {ERROR_DISK_FULL, "the disk is full"},
      {ERROR_FILE_EXISTS, "a file of that name exists already"},
      {ERROR_CRC, "the device reported an I/O error"},
      {ERROR_GEN_FAILURE, "the device reported an I/O error"},
      {ERROR_INVALID_DRIVE, "the drive does not exist"},
      {ERROR_NOT_READY, "the drive is not ready"},
      {ERROR_NOT_DOS_DISK, "the drive cannot read its medium"},
      {ERROR_WRITE_FAULT, "the device reported a write fault"},
      {ERROR_OUT_OF_PAPER, "the printer is out of paper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const int error = errnoForWindowsError(c.code);
    EXPECT_EQ(refusalText(error), c.reason);
    RunError failure = fileFailure(FileOperation::OpenForReading, error);
    // The directory is given with one backslash, and the reason line is expected to show it
    // doubled, as C:\\DOORS.
    setFailureSubject(failure, FileAction::Read, "MARPLEX.SCO", "C:\\DOORS");
    EXPECT_EQ(failureReason(failure),
              std::string("cannot read MARPLEX.SCO in C:\\\\DOORS: ") + c.reason);
  }
}

}  // namespace
}  // namespace talmor
