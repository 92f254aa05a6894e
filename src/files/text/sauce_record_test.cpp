/*
 * Checks where a file's text ends when it carries a SAUCE record, and what an append does to that
 * record. The first tests hand byte strings straight to sauceTextEnd; the SauceAppend tests write
 * a real file in a temporary directory, append through TextFiles and compare the resulting bytes.
 * Those comparisons cover the path from open to close: the trailer is set aside, the new lines go
 * where it stood, and it comes back with a new FileSize and, for character files that keep one, a
 * new count of lines.
 */
#include "files/text/sauce_record.h"

#include <gtest/gtest.h>

#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/sauce_bytes.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::sauceComments;
using testing::sauceRecord;
using testing::TempDirectory;
using testing::writeFile;

// A record as an editor saved it, written out byte by byte: FileSize 6, one comment line.
const std::string editorRecord = std::string("SAUCE00") + std::string(35, ' ') + "Sysop" +
                                 std::string(15, ' ') + "Harbour Light" + std::string(7, ' ') +
                                 "19930301" + std::string("\x06\x00\x00\x00", 4) +
                                 std::string("\x01\x01\x50\x00\x19\x00\x00\x00\x00\x00", 10) +
                                 "\x01\x01" + "IBM VGA" + std::string(15, '\0');

TEST(SauceTextEnd, FindsTheTextOfAFileAnEditorSaved) {
  // 12 characters and 52 spaces make the 64 bytes of one comment line, so the block is 69 bytes,
  // matching the count of 1 in editorRecord.
  const std::string comment = "COMNT" + std::string("by the sysop") + std::string(52, ' ');
  EXPECT_EQ(sauceTextEnd("HEAD\r\n\x1a" + comment + editorRecord), 6u);
  EXPECT_EQ(sauceTextEnd("HEAD\r\n\x1a" + editorRecord), std::nullopt);  // its comment is missing
}

TEST(SauceTextEnd, FindsTheEndOfTheTextInFrontOfTheRecord) {
  const std::string text = "HEAD\r\n";
  const std::string block = sauceComments({"drawn by", "the sysop"});
  // The rows that find a record expect 6, the length of "HEAD\r\n", whether or not a byte 26 or a
  // comment block follows it. A count of 200 comment lines would need 5 + 200 * 64 = 12,805 bytes
  // in front of the record, where that row has one. The added "x" shifts the record, so the last
  // 128 bytes no longer begin with "SAUCE00".
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::size_t> end;
  } cases[] = {
      {"mark and record", text + "\x1a" + sauceRecord(6), 6},
      {"record alone", text + sauceRecord(6), 6},
      {"mark, comments and record", text + "\x1a" + block + sauceRecord(6, 2), 6},
      {"comments without a mark", text + block + sauceRecord(6, 2), 6},
      {"a record and nothing in front", sauceRecord(0), 0},
      {"comment count without its block", text + "\x1a" + sauceRecord(6, 2), std::nullopt},
      {"comment count larger than the file", std::string("\x1a").append(sauceRecord(6, 200)),
       std::nullopt},
      {"too short to hold a record", "AB SAUCE00", std::nullopt},
      {"SAUCE00 not where a record starts", text + sauceRecord(6) + "x", std::nullopt},
      {"no record", text + "\x1a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sauceTextEnd(c.bytes), c.end);
  }
}

// Runs appends against the real system calls, so the expected bytes are those found on the disk.
class SauceAppend : public ::testing::Test {
 protected:
  // The file after appending `line` in one open and close.
  std::string appendTo(const std::string& line) {
    files.openForAppending("TALMOR.ANS");
    files.writeLine(line);
    // The file is read after the close because the line waits in the buffer until then, and the
    // trailer is put back at the close too.
    files.closeAllFiles();
    return readFile(dir / "TALMOR.ANS");
  }
  // Declared before `files`, which takes its path: the directory is made first and outlives the
  // TextFiles working in it.
  TempDirectory dir;
  TextFiles files{realSystemCalls(), dir.path()};
};

TEST_F(SauceAppend, NewLinesGoInFrontOfTheRecordWhichKeepsTheTextLength) {
  const std::string text = "HEAD\r\n";
  const std::string block = sauceComments({"drawn by", "the sysop"});
  // 26 is 0x1a, so the record itself holds a byte 26 at its offset 90. A search for the mark in
  // the last 128 bytes would stop there and write the new line into the record.
  const std::string head26 = std::string(24, 'h') + "\r\n";  // 26 bytes: FileSize holds a 26
  const struct {
    const char* what;
    std::string before, afterOne, afterTwo;
  } cases[] = {
      {"no comments", text + "\x1a" + sauceRecord(6), text + "ONE\r\n\x1a" + sauceRecord(11, 0, 26),
       text + "ONE\r\nTWO\r\n\x1a" + sauceRecord(16, 0, 27)},
      {"two comment lines", text + "\x1a" + block + sauceRecord(6, 2),
       text + "ONE\r\n\x1a" + block + sauceRecord(11, 2, 26),
       text + "ONE\r\nTWO\r\n\x1a" + block + sauceRecord(16, 2, 27)},
      {"a byte 26 in the FileSize field", head26 + "\x1a" + sauceRecord(26),
       head26 + "ONE\r\n\x1a" + sauceRecord(31, 0, 26),
       head26 + "ONE\r\nTWO\r\n\x1a" + sauceRecord(36, 0, 27)},
      {"no byte 26 in front of the record", text + sauceRecord(6),
       text + "ONE\r\n" + sauceRecord(11, 0, 26), text + "ONE\r\nTWO\r\n" + sauceRecord(16, 0, 27)},
      {"too short to hold a record", "AB SAUCE00", "AB SAUCE00ONE\r\n", "AB SAUCE00ONE\r\nTWO\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "TALMOR.ANS", c.before);
    EXPECT_EQ(appendTo("ONE"), c.afterOne);
    // The second append has to recognise the record the first one rewrote. "ONE" and "TWO" take 5
    // bytes each with CR LF, so FileSize goes from 6 to 11 to 16.
    EXPECT_EQ(appendTo("TWO"), c.afterTwo);
  }
}

// TInfo2 of a character file counts its lines, so that a viewer sizes the picture to hold
// the new ones: it grows by the lines of an append, stops at 65,535 and stays 0 (unknown). The
// record is written out byte by byte (sauce_bytes), with its DataType, FileType and TInfo2.
TEST_F(SauceAppend, TheCountOfLinesGrowsByTheLinesAppended) {
  // Puts the fields this test varies in front and fixes the comment count at 0.
  const auto record = [](std::uint32_t size, unsigned char dataType, unsigned char fileType,
                         std::uint16_t lines) {
    return sauceRecord(size, 0, lines, dataType, fileType);
  };
  const std::string text = "HEAD\r\n";
  const struct {
    const char* what;
    unsigned char dataType, fileType;
    std::uint16_t before, after;  // after two lines
  } cases[] = {
      {"TInfo2 0: unknown, left", 1, 1, 0, 0},
      {"TInfo2 6", 1, 1, 6, 8},
      {"TInfo2 65,534: stops at 65,535", 1, 1, 65534, 65535},
      {"TInfo2 65,535: stays", 1, 1, 65535, 65535},
      {"a plain ASCII file", 1, 0, 6, 8},
      {"a PCBoard file", 1, 4, 6, 8},
      {"a RIPscript, whose TInfo2 is a height in pixels", 1, 3, 350, 350},
      {"a bitmap, no character file", 2, 1, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string saved = record(6, c.dataType, c.fileType, c.before);
    // Stops the test here on a short record, since substr throws when it starts past the end of
    // the string.
    ASSERT_EQ(saved.size(), sauceRecordLength);
    EXPECT_EQ(saved.substr(94, 2),
              std::string({static_cast<char>(c.dataType), static_cast<char>(c.fileType)}));
    // The low byte comes first: 350 is 0x015E, stored as 5E 01.
    EXPECT_EQ(saved.substr(98, 2),
              std::string({static_cast<char>(c.before & 0xFF), static_cast<char>(c.before >> 8)}));
    const std::string before = text + "\x1a" + saved;
    writeFile(dir / "TALMOR.ANS", before);
    files.openForAppending("TALMOR.ANS");
    // Both lines go into one open and close, so the count is raised by 2 in one step: 6 becomes 8,
    // and 65,534 stops at 65,535 and does not wrap round to 0.
    files.writeLine("ONE");
    files.writeLine("TWO");
    files.closeAllFiles();
    // FileSize becomes 6 + 5 + 5 = 16 in all the cases, also where TInfo2 has to stay as it was.
    EXPECT_EQ(readFile(dir / "TALMOR.ANS"),
              text + "ONE\r\nTWO\r\n\x1a" + record(16, c.dataType, c.fileType, c.after));
  }
}

TEST_F(SauceAppend, AFileThatOnlyLooksLikeOneFollowsTheByte26Rule) {
  // Counts two comment lines but has no comment block: not a record, so the mark search of
  // the last 128 bytes applies and finds the 26 inside the FileSize field.
  const std::string before = std::string(24, 'h') + "\r\n" + sauceRecord(26, 2);
  writeFile(dir / "TALMOR.ANS", before);
  const std::string after = appendTo("ONE");
  // The 26 'h' and line-end bytes come first, so the FileSize field begins at 26 + 90 = 116. The
  // five bytes of "ONE\r\n" overwrite 116 to 120, and the rest of the file stays, as nothing is
  // cut off.
  EXPECT_EQ(after, before.substr(0, 26 + 90) + "ONE\r\n" + before.substr(26 + 95));
}

TEST_F(SauceAppend, UndoPutsTheRecordBack) {
  const std::string before = "HEAD\r\n\x1a" + sauceComments({"c"}) + sauceRecord(6, 1);
  writeFile(dir / "TALMOR.ANS", before);
  files.beginAppendJournal({"TALMOR.ANS"});
  // With CR LF this is 3,002 bytes: five full buffers of 512 and 442 bytes flushed at the close,
  // so the undo follows several handovers to the journal and not just one.
  appendTo(std::string(3000, 'x'));
  files.undoAppends();
  EXPECT_EQ(readFile(dir / "TALMOR.ANS"), before);
}

}  // namespace
}  // namespace talmor
