#include "files/paths/file_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/failure_policy.h"
#include "host/system_calls.h"

namespace talmor {
namespace {

// A deletion is refused by the file ("Path/File access error") or fails for some other reason
// ("File not found"): nothing else, whatever the system said.
TEST(FileFailures, ADeletionIsAccessRefusedOrFileNotFound) {
  const struct {
    int error;
    std::int16_t number;
    const char* message;
  } cases[] = {
      {EACCES, 75, "Path/File access error"},
      {EPERM, 75, "Path/File access error"},
      {ENOENT, 53, "File not found"},
      {EBUSY, 53, "File not found"},
      {EIO, 53, "File not found"},
      {EROFS, 53, "File not found"},
      {ENOTDIR, 53, "File not found"},
      {ELOOP, 53, "File not found"},
      {ENAMETOOLONG, 53, "File not found"},
      {ENOMEM, 53, "File not found"},
      {EISDIR, 53, "File not found"},
      {0, 53, "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const RunError failure = fileFailure(FileOperation::Delete, c.error);
    EXPECT_EQ(failure.number, c.number);
    EXPECT_EQ(failure.message, c.message);
  }
}

// A device condition, or a name the file system refuses, is the failure the DOS program
// reported for it, in any operation but a deletion, and its reason is said by that failure.
TEST(FileFailures, ReasonsThatErrnoHasNoNameForAreTheirOwnFailures) {
  const struct {
    int error;
    std::int16_t number;
    const char* reason;
  } cases[] = {
      {host_error::NoSuchDrive, 68, "the drive does not exist"},
      {host_error::NotReady, 71, "the drive is not ready"},
#ifdef ENOMEDIUM
      {ENOMEDIUM, 71, "the drive is not ready"},
#endif
      {host_error::UnreadableMedium, 72, "the drive cannot read its medium"},
#ifdef EMEDIUMTYPE
      {EMEDIUMTYPE, 72, "the drive cannot read its medium"},
#endif
      {host_error::WriteFault, 25, "the device reported a write fault"},
      {host_error::OutOfPaper, 27, "the printer is out of paper"},
      {host_error::InvalidName, 64, "the name is not a valid file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(refusalText(c.error), c.reason);
    for (const FileOperation operation :
         {FileOperation::OpenForReading, FileOperation::OpenExisting, FileOperation::Create,
          FileOperation::Read, FileOperation::Write}) {
      RunError failure = fileFailure(operation, c.error);
      EXPECT_EQ(failure.number, c.number);
      setFailureSubject(failure, FileAction::Read, "MARPLEX.SCO", "/doors");
      EXPECT_EQ(failureReason(failure),
                std::string("cannot read MARPLEX.SCO in /doors: ") + c.reason);
    }
    EXPECT_EQ(fileFailure(FileOperation::Delete, c.error).number, 53);
  }
}

// Every condition is said in the program's own words, never in the system's, so the same on
// every host and in every locale; a reason line that puts it in brackets ("cannot be opened
// (...)") and one that puts it after the name of the file it concerns say it alike.
TEST(FileFailures, AreSaidInTheProgramsOwnWordsAlone) {
  const struct {
    int error;
    std::string words;
  } cases[] = {
      {ENOENT, "there is no such file"},
      {ENOTDIR, "a part of its path is not a directory"},
      {ELOOP, "too many symbolic links on its path"},
      {EACCES, "access refused"},
      {EPERM, "access refused"},
      {EISDIR, "it is a directory"},
      {EBUSY, "it is in use"},
      {ETXTBSY, "it is in use"},
      {EAGAIN, "it is locked by another program"},
      {EROFS, "the disk is write-protected"},
      {ENOSPC, "the disk is full"},
#ifdef EDQUOT
      {EDQUOT, "the disk quota is used up"},
#endif
      {EFBIG, "the file would grow beyond the largest size allowed"},
      {EIO, "the device reported an I/O error"},
      {EMFILE, "too many files are open"},
      {ENFILE, "too many files are open"},
      {ENAMETOOLONG, "the name is too long"},
      {ENOMEM, "out of memory"},
      {EEXIST, "a file of that name exists already"},
      // Any other errno: by its number, which is all the program can say of it.
      {EXDEV, "the system refused it (error " + std::to_string(EXDEV) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(refusalText(c.error), c.words);
    RunError failure = fileFailure(FileOperation::OpenExisting, c.error);
    setFailureSubject(failure, FileAction::Append, "TALMOR.ANS", "/doors");
    EXPECT_EQ(failureReason(failure), "cannot append to TALMOR.ANS in /doors: " + c.words);
  }
}

// A name that was to be made new and is there already: each operation's own failure, as for
// any condition without one, but said in the program's words, not by its number.
TEST(FileFailures, ANameThereAlreadyHasWordsOfItsOwn) {
  EXPECT_EQ(refusalText(EEXIST), "a file of that name exists already");
  const struct {
    FileOperation operation;
    std::int16_t number;
  } cases[] = {
      {FileOperation::OpenForReading, 53}, {FileOperation::OpenExisting, 75},
      {FileOperation::Create, 75},         {FileOperation::Read, 57},
      {FileOperation::Write, 57},          {FileOperation::Delete, 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    RunError failure = fileFailure(c.operation, EEXIST);
    EXPECT_EQ(failure.number, c.number);
    setFailureSubject(failure, FileAction::Create, "TALMOR.ASC", "/doors");
    EXPECT_EQ(failureReason(failure),
              "cannot create TALMOR.ASC in /doors: a file of that name exists already");
  }
}

TEST(FileFailures, NameTheLineThatRaisedThem) {
  EXPECT_EQ(fileFailure(FileOperation::Write, EIO).offset, __LINE__);
}

}  // namespace
}  // namespace talmor
