/*
 * Checks, with POSIX calls such as mkfifo, umask and symlink, what opening, creating and writing
 * text files does on a real file system. Plain cases go through the fixture's files and dir. Cases
 * that need a refusal or a count of calls build their own TextFiles over FaultySystemCalls. There
 * the moment of a failure matters, since writeLine only buffers and closeAllFiles writes what is
 * left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/text/text_files.h"
#include "support/failures.h"
#include "support/faulty_system_calls.h"
#include "support/temp_directory.h"
#include "support/text_files_fixture.h"

namespace talmor {
namespace {

using testing::Call;
using testing::failureOf;
using testing::FaultySystemCalls;
using testing::readFile;
using testing::TextFilesTest;
using testing::writeFile;

// A FIFO or a device is no text file to open.
TEST_F(TextFilesTest, OpeningAFifoOrADeviceForReadingFails) {
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
  const struct {
    std::string name;
    std::int16_t number;
  } cases[] = {
      {"PIPE", failure::PathFileAccessError},  // never waits for a writer
      {"/dev/zero", failure::PathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { files.openForReading(c.name); }), c.number);
    files.closeAllFiles();
  }
}

// 0644 less the umask: never writable by group or others, even under umask 000.
TEST_F(TextFilesTest, AppendingCreatesAMissingFileWithTheModeTheUmaskLeaves) {
  // umask can only be read by setting it, so the mask is set to 0 and put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  append("talmor.asc", {"first"});
  EXPECT_EQ(readFile(dir / "TALMOR.ASC"), "first\r\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "TALMOR.ASC").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);

  const struct {
    mode_t umask;
    // The mode starts from 0644, so a mask of 0 or 002 still gives 0644, and 077 leaves 0644 &
    // ~077 = 0600.
    mode_t mode;
  } cases[] = {{0, 0644}, {002, 0644}, {022, 0644}, {077, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    ::umask(c.umask);
    append("new.txt", {"first"});
    ::umask(mask);
    // The process mask is already restored here, so an ASSERT that leaves the test does not pass a
    // changed mask on to later tests.
    ASSERT_EQ(::stat((dir / "NEW.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode);
    // A file left over would keep its old mode, and the next case would create nothing.
    ASSERT_EQ(::unlink((dir / "NEW.TXT").c_str()), 0);
  }
}

TEST_F(TextFilesTest, ADirectoryReachedThroughALinkIsADirectory) {
  testing::makeDirectory(dir / "real");
  ASSERT_EQ(::symlink("real", (dir / "LINKED").c_str()), 0);
  // The linked directory is found, so only the file is missing: FileNotFound, not PathNotFound.
  EXPECT_EQ(failureOf([&] { files.openForReading("LINKED\\MISSING.TXT"); }), failure::FileNotFound);
  append("LINKED\\NEW.TXT", {"through the link"});
  EXPECT_EQ(readFile(dir / "real/NEW.TXT"), "through the link\r\n");
}

TEST_F(TextFilesTest, OpeningAFifoForAppendingFails) {
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0644), 0);
  EXPECT_EQ(failureOf([&] { files.openForAppending("PIPE"); }), failure::PathFileAccessError);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"PIPE"}));
}

// A quota reached is no room, as a full disk is: for a new entry, or for the bytes written.
TEST_F(TextFilesTest, AQuotaRefusalOfANewEntryIsTooManyFiles) {
  FaultySystemCalls calls;
  calls.failCall(1, EDQUOT, Call::Open);
  TextFiles faulty(calls, dir.path());
  EXPECT_EQ(failureOf([&] { faulty.openForAppending("NEW.TXT"); }), failure::TooManyFiles);
  EXPECT_TRUE(calls.faultHit);
  EXPECT_FALSE(testing::exists(dir / "NEW.TXT"));
}

TEST_F(TextFilesTest, AQuotaRefusalOfAWriteIsADiskFull) {
  writeFile(dir / "B.TXT", "OLD\r\n");
  FaultySystemCalls calls;
  calls.failCall(1, EDQUOT, Call::Pwrite);
  TextFiles faulty(calls, dir.path());
  faulty.openForAppending("B.TXT");
  faulty.writeLine("NEW");
  // The five bytes of NEW and its line end fit the buffer, so the first pwrite, and with it the
  // refusal, comes at the close.
  EXPECT_EQ(failureOf([&] { faulty.closeAllFiles(); }), failure::DiskFull);
  EXPECT_NO_THROW(faulty.closeAllFiles());  // nothing is left open
}

TEST_F(TextFilesTest, ALineReachesTheDiskOnlyWhenTheBufferFillsOrTheFileCloses) {
  FaultySystemCalls calls;
  TextFiles counted(calls, dir.path());
  counted.openForAppending("B.TXT");
  counted.writeLine("short");
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Pwrite), 0);
  EXPECT_EQ(readFile(dir / "B.TXT"), "");
  // 7 bytes wait already; 1100 more make 1107, which fills the 512-byte buffer twice and leaves
  // 83. With the line end, 85 bytes go out at the close as the third pwrite.
  counted.writeLine(std::string(1100, 'x'));
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Pwrite), 2);
  counted.closeAllFiles();
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Pwrite), 3);
  // The file and, as it was new, its directory are put on stable storage.
  EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), Call::Fsync), 2);
  EXPECT_EQ(readFile(dir / "B.TXT"), "short\r\n" + std::string(1100, 'x') + "\r\n");
}

}  // namespace
}  // namespace talmor
