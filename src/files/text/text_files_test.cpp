/*
 * Exercises reading, appending, failures and the append journal on files written byte for byte
 * into a temporary directory. Many tests run a table whose rows pair bytes or a system error with
 * the lines, contents or failure number expected. The fixture's files and append serve the plain
 * cases; where a system call must fail or be counted, another TextFiles runs over
 * FaultySystemCalls on the same directory. The journal tests depend on order: beginAppendJournal
 * first, then the appends, then undoAppends or keepAppends.
 */
#include "files/text/text_files.h"

#include <gtest/gtest.h>

#include <cerrno>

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

using Lines = std::vector<std::string>;

TEST_F(TextFilesTest, ReadsLinesByTheLineEndRules) {
  const struct {
    // Bytes that contain zero need the std::string constructor with an explicit length, 10 in the
    // row below, because a literal alone ends at its first zero. Literals are split after byte 26
    // where a hex digit follows, or the escape would swallow it.
    std::string bytes;
    // LF followed by CR is two line ends and gives an empty line, while CR LF is one. Byte 26 ends
    // the data wherever it stands, and a last line needs no line end.
    Lines lines;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"A\rxB\r\n", {"A", "xB"}},
      {"A\nB\r\n", {"A", "B"}},
      {"A\n\rB", {"A", "", "B"}},
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"last line without end", {"last line without end"}},
      {"A\r\nB", {"A", "B"}},
      {"", {}},
      {"\x1a", {}},
      {"\x1a"
       "A\r\n",
       {}},
      {"A\r\nB\x1a"
       "C\r\nD\r\n",
       {"A", "B"}},
      {"A\r\x1a\n", {"A"}},
      {std::string("N\0U\0L\r\n\0\r\n", 10), {"NUL", ""}},
      {"\x1b[1;33m\xe9\xff\t x \r\n", {"\x1b[1;33m\xe9\xff\t x "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(linesOf(c.bytes), c.lines);
  }
}

TEST_F(TextFilesTest, LinesRunAcrossTheBuffer) {
  const std::string first(511, 'a');
  const std::string second(1500, 'b');
  // The CR is the buffer's last byte and its LF the next buffer's first.
  EXPECT_EQ(linesOf(first + "\r\n" + second + "\r\n" + "c"), (Lines{first, second, "c"}));
  // The CR is byte 512 and fills the buffer. The next buffer starts with the mark, so the look for
  // an LF finds the end of the data and no empty line follows.
  EXPECT_EQ(linesOf(first + "\r" + "\x1a"), (Lines{first}));
}

TEST_F(TextFilesTest, TheLongestLineHolds32766Bytes) {
  const std::string longest(32766, 'x');
  // A line of exactly the limit must still be read, and the reader must then stand at the start of
  // the next line.
  EXPECT_EQ(linesOf(longest + "\r\nnext\r\n"), (Lines{longest, "next"}));
  // Bytes 0 are dropped from the text but count toward the line's length.
  const std::string withNuls = std::string(5000, '\0') + std::string(32766 - 5000, 'x');
  EXPECT_EQ(linesOf(withNuls + "\r\nnext"), (Lines{std::string(32766 - 5000, 'x'), "next"}));

  const struct {
    const char* what;
    std::string bytes;
  } tooLong[] = {
      {"32767 bytes of text", std::string(32767, 'x') + "\r\n"},
      {"bytes 0 before the longest text", std::string(5000, '\0') + longest + "\r\n"},
      {"bytes 0 alone", std::string(40000, '\0') + "\r\n"},
      {"bytes 0 among the text", "A" + std::string(32766, '\0') + "\r\n"},
  };
  for (const auto& c : tooLong) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "LONG.TXT", c.bytes);
    files.openForReading("LONG.TXT");
    EXPECT_EQ(failureOf([&] { files.readLine(); }), failure::IllegalFunctionCall);
    files.closeAllFiles();
  }
}

TEST_F(TextFilesTest, ReadsThroughTheBufferNotByteByByte) {
  FaultySystemCalls calls;
  TextFiles counted(calls, dir.path());
  writeFile(dir / "IN.TXT", std::string(2000, 'x') + "\r\n");
  counted.openForReading("IN.TXT");
  EXPECT_EQ(counted.readLine().size(), 2000u);
  // The 2002 bytes take four reads of up to 512 bytes; a read for each byte would take 2000 and
  // more.
  EXPECT_LE(std::count(calls.calls.begin(), calls.calls.end(), Call::Read), 5);
}

TEST_F(TextFilesTest, OpeningForReadingFailsByKind) {
  writeFile(dir / "PLAIN.TXT", "x");
  testing::makeDirectory(dir / "ADIR");
  const struct {
    std::string name;
    // failureOf gives 0 when nothing fails, as the last row expects; that row also finds PLAIN.TXT
    // by a name in lower case.
    std::int16_t number;
  } cases[] = {
      {"MISSING.TXT", failure::FileNotFound},
      {"NODIR\\X.TXT", failure::PathNotFound},
      {"PLAIN.TXT\\X.TXT", failure::PathNotFound},
      {"ADIR", failure::PathFileAccessError},
      {"", failure::BadFileNameOrNumber},
      {testing::missingDrive() + "\\X.TXT", failure::DeviceUnavailable},
      {"*.TXT", failure::BadFileName},
      {"plain.txt", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { files.openForReading(c.name); }), c.number);
    files.closeAllFiles();
  }
}

TEST_F(TextFilesTest, ReadFaultsBecomeDeviceErrors) {
  writeFile(dir / "IN.TXT", "A\r\n");
  const struct {
    int error;
    std::int16_t number;
  } cases[] = {{EIO, failure::DeviceIoError},
               {EACCES, failure::PathFileAccessError},
               {EAGAIN, failure::PermissionDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FaultySystemCalls calls;
    calls.failCall(1, c.error, Call::Read);
    TextFiles faulty(calls, dir.path());
    // The fault waits for a read, so the open succeeds and the first readLine meets it.
    faulty.openForReading("IN.TXT");
    EXPECT_EQ(failureOf([&] { faulty.readLine(); }), c.number);
  }
}

TEST_F(TextFilesTest, AppendingCreatesAMissingFileWithTheCompletedSpelling) {
  // The third line overruns the 512-byte buffer, so part of it is written by writeLine and the
  // rest at the close.
  append("talmor.asc", {"first", "", std::string(700, 'w')});
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"TALMOR.ASC"}));
  EXPECT_EQ(readFile(dir / "TALMOR.ASC"), "first\r\n\r\n" + std::string(700, 'w') + "\r\n");
}

TEST_F(TextFilesTest, AppendingWritesEveryByteUnchanged) {
  std::string all;
  // An int counter can reach 256 and end the loop. Bytes 0 and 26, which the reader treats
  // specially, have to go out as they are.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  append("BYTES.TXT", {all});
  EXPECT_EQ(readFile(dir / "BYTES.TXT"), all + "\r\n");
}

TEST_F(TextFilesTest, AppendingStartsAtAByte26AmongTheLast128Bytes) {
  const std::string before99(99, 'p');
  const struct {
    const char* what;
    // For 200 bytes the last 128 begin at offset 72. A mark there counts, and the new line covers
    // it and four q, leaving 123. A mark at offset 71 does not count, so the new line goes to the
    // end.
    std::string bytes;
    // New bytes overwrite from the mark on and the file is not cut. Behind abcdefgh's mark, the
    // five bytes of NEW and its line end cover the mark and abcd, so efgh stays.
    std::string after;
  } cases[] = {
      {"empty file", "", "NEW\r\n"},
      {"no mark", "OLD\r\n", "OLD\r\nNEW\r\n"},
      {"ends with a mark", "OLD\r\n\x1a", "OLD\r\nNEW\r\n"},
      {"two marks", "OLD\x1a\x1a", "OLDNEW\r\n"},
      {"mark with bytes behind it that the new line covers",
       "OLD\x1a"
       "ab",
       "OLDNEW\r\n"},
      {"mark with bytes behind it beyond the new line",
       "OLD\x1a"
       "abcdefgh",
       "OLDNEW\r\n"
       "efgh"},
      {"mark 100 of 300 bytes", before99 + "\x1a" + std::string(200, 'q'),
       before99 + "\x1a" + std::string(200, 'q') + "NEW\r\n"},
      {"mark at the first of the last 128 bytes",
       std::string(72, 'p') + "\x1a" + std::string(127, 'q'),
       std::string(72, 'p') + "NEW\r\n" + std::string(123, 'q')},
      {"mark just before the last 128 bytes", std::string(71, 'p') + "\x1a" + std::string(128, 'q'),
       std::string(71, 'p') + "\x1a" + std::string(128, 'q') + "NEW\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "B.TXT", c.bytes);
    append("B.TXT", {"NEW"});
    EXPECT_EQ(readFile(dir / "B.TXT"), c.after);
  }
}

TEST_F(TextFilesTest, AppendingToAnExistingFileFindsItWithoutRegardToCase) {
  writeFile(dir / "talmor.asc", "OLD\r\n");
  append("TALMOR.ASC", {"NEW"});
  // The existing spelling is kept, and no second file in the requested case appears beside it.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"talmor.asc"}));
  EXPECT_EQ(readFile(dir / "talmor.asc"), "OLD\r\nNEW\r\n");
}

TEST_F(TextFilesTest, OpeningForAppendingFailsByKind) {
  writeFile(dir / "LOCKED.TXT", "x");
  // The refusal has to come from the mode bits, not from the open, since root may open a file of
  // mode 0444 for writing.
  testing::setMode(dir / "LOCKED.TXT", 0444);
  testing::makeDirectory(dir / "ADIR");
  const struct {
    std::string name;
    std::int16_t number;
  } cases[] = {
      {"LOCKED.TXT", failure::PathFileAccessError},  // read-only, whoever runs this
      {"ADIR", failure::PathFileAccessError},
      {"NODIR\\X.TXT", failure::PathNotFound},
      {"", failure::BadFileNameOrNumber},
      {testing::missingDrive() + "X.TXT", failure::DeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf([&] { files.openForAppending(c.name); }), c.number);
  }
  EXPECT_EQ(readFile(dir / "LOCKED.TXT"), "x");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"ADIR", "LOCKED.TXT"}));
}

TEST_F(TextFilesTest, SystemRefusalsMapOntoTheFailureKinds) {
  writeFile(dir / "OLD.TXT", "x");
  const struct {
    const char* name;
    std::size_t openNumber;  // which open of the append fails
    int error;
    std::int16_t number;
  } cases[] = {
      {"OLD.TXT", 1, EROFS, failure::PermissionDenied},
      {"OLD.TXT", 1, ETXTBSY, failure::PermissionDenied},
      {"OLD.TXT", 1, EMFILE, failure::TooManyFiles},
      {"OLD.TXT", 1, EACCES, failure::PathFileAccessError},
      {"OLD.TXT", 1, EIO, failure::DeviceIoError},
      // A missing file is looked at, not opened, before it is created.
      {"NEW.TXT", 1, ENOSPC, failure::TooManyFiles},  // no room for a new entry
      {"NEW.TXT", 1, EACCES, failure::PathFileAccessError},
      {"NEW.TXT", 1, EROFS, failure::PermissionDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " errno " + std::to_string(c.error));
    FaultySystemCalls calls;
    calls.failCall(c.openNumber, c.error, Call::Open);
    TextFiles faulty(calls, dir.path());
    EXPECT_EQ(failureOf([&] { faulty.openForAppending(c.name); }), c.number);
    // Without this check, a failure with the same number but another cause would pass.
    EXPECT_TRUE(calls.faultHit);
  }
  EXPECT_FALSE(testing::exists(dir / "NEW.TXT"));
}

TEST_F(TextFilesTest, WriteFaultsFailAndCloseTheFile) {
  const struct {
    Call call;
    int error;
    std::int16_t number;
  } cases[] = {
      {Call::Pwrite, ENOSPC, failure::DiskFull},
      {Call::Pwrite, EFBIG, failure::DiskFull},
      {Call::Pwrite, EIO, failure::DeviceIoError},
      {Call::Pwrite, EROFS, failure::PermissionDenied},
      {Call::Pwrite, EBADF, failure::PathFileAccessError},
      {Call::Fsync, EIO, failure::DeviceIoError},
      {Call::Fsync, ENOSPC, failure::DiskFull},
      {Call::Close, EIO, failure::DeviceIoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(testing::callName(c.call)) + " errno " + std::to_string(c.error));
    // Each row starts from the same bytes, whatever the row before left in the file.
    writeFile(dir / "B.TXT", "OLD\r\n");
    FaultySystemCalls calls;
    calls.failCall(1, c.error, c.call);
    TextFiles faulty(calls, dir.path());
    faulty.openForAppending("B.TXT");
    // The line fits the buffer, so nothing is written yet; the write, the fsync and the close all
    // come within closeAllFiles.
    faulty.writeLine("NEW");
    EXPECT_EQ(failureOf([&] { faulty.closeAllFiles(); }), c.number);
    EXPECT_NO_THROW(faulty.closeAllFiles());  // nothing is left open
  }
}

TEST_F(TextFilesTest, AWriteCutShortGoesOnWithTheRest) {
  writeFile(dir / "B.TXT", "OLD\r\n");
  FaultySystemCalls calls;
  // Error 0 makes the write come back short instead of failing. The 602 new bytes must still
  // arrive whole and in order.
  calls.failCall(1, 0, Call::Pwrite);
  TextFiles faulty(calls, dir.path());
  faulty.openForAppending("B.TXT");
  faulty.writeLine(std::string(600, 'n'));
  faulty.closeAllFiles();
  EXPECT_TRUE(calls.faultHit);
  EXPECT_EQ(readFile(dir / "B.TXT"), "OLD\r\n" + std::string(600, 'n') + "\r\n");
}

TEST_F(TextFilesTest, UndoingAppendsPutsEveryFileBackAsItWas) {
  // The mark stands at offset 56, so the append overwrites five bytes, the mark and tail, which
  // only the journal can give back.
  const std::string plain = "HEAD\r\n" + std::string(50, 'e') + "\x1a" + "tail";
  writeFile(dir / "PLAIN.TXT", plain);
  // NEW.TXT does not exist yet: beginning the journal creates it, and undoing removes it.
  files.beginAppendJournal({"PLAIN.TXT", "NEW.TXT"});
  append("PLAIN.TXT", {"entry one", std::string(2000, 'x')});
  append("NEW.TXT", {"created"});
  // Leaves an append open, so that the undo also meets a line that has not been written.
  files.openForAppending("PLAIN.TXT");
  files.writeLine("still buffered");
  files.undoAppends();
  EXPECT_EQ(readFile(dir / "PLAIN.TXT"), plain);
  EXPECT_FALSE(testing::exists(dir / "NEW.TXT"));
  EXPECT_NO_THROW(files.closeAllFiles());
  EXPECT_EQ(readFile(dir / "PLAIN.TXT"), plain);  // the dropped buffer was not written later
}

TEST_F(TextFilesTest, KeptAppendsAreNotUndone) {
  files.beginAppendJournal({"NEW.TXT"});
  append("NEW.TXT", {"kept"});
  files.keepAppends();
  // keepAppends has ended the journal, so this finds nothing to undo.
  files.undoAppends();
  EXPECT_EQ(readFile(dir / "NEW.TXT"), "kept\r\n");
}

}  // namespace
}  // namespace talmor
