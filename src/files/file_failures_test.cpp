#include "files/file_failures.h"

#include <gtest/gtest.h>

#include <cerrno>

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

TEST(FileFailures, NameTheLineThatRaisedThem) {
  EXPECT_EQ(fileFailure(FileOperation::Write, EIO).offset, __LINE__);
}

}  // namespace
}  // namespace talmor
