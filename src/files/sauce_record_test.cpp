#include "files/sauce_record.h"

#include <gtest/gtest.h>

#include "files/system_calls.h"
#include "files/text_files.h"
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
  const std::string comment = "COMNT" + std::string("by the sysop") + std::string(52, ' ');
  EXPECT_EQ(sauceTextEnd("HEAD\r\n\x1a" + comment + editorRecord), 6u);
  EXPECT_EQ(sauceTextEnd("HEAD\r\n\x1a" + editorRecord), std::nullopt);  // its comment is missing
}

TEST(SauceTextEnd, FindsTheEndOfTheTextInFrontOfTheRecord) {
  const std::string text = "HEAD\r\n";
  const std::string block = sauceComments({"drawn by", "the sysop"});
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

class SauceAppend : public ::testing::Test {
 protected:
  // The file after appending `line` in one open and close.
  std::string appendTo(const std::string& line) {
    files.openForAppending("TALMOR.ANS");
    files.writeLine(line);
    files.closeAllFiles();
    return readFile(dir / "TALMOR.ANS");
  }
  TempDirectory dir;
  TextFiles files{realSystemCalls(), dir.path()};
};

TEST_F(SauceAppend, NewLinesGoInFrontOfTheRecordWhichKeepsTheTextLength) {
  const std::string text = "HEAD\r\n";
  const std::string block = sauceComments({"drawn by", "the sysop"});
  const std::string head26 = std::string(24, 'h') + "\r\n";  // 26 bytes: FileSize holds a 26
  const struct {
    const char* what;
    std::string before, afterOne, afterTwo;
  } cases[] = {
      {"no comments", text + "\x1a" + sauceRecord(6), text + "ONE\r\n\x1a" + sauceRecord(11),
       text + "ONE\r\nTWO\r\n\x1a" + sauceRecord(16)},
      {"two comment lines", text + "\x1a" + block + sauceRecord(6, 2),
       text + "ONE\r\n\x1a" + block + sauceRecord(11, 2),
       text + "ONE\r\nTWO\r\n\x1a" + block + sauceRecord(16, 2)},
      {"a byte 26 in the FileSize field", head26 + "\x1a" + sauceRecord(26),
       head26 + "ONE\r\n\x1a" + sauceRecord(31), head26 + "ONE\r\nTWO\r\n\x1a" + sauceRecord(36)},
      {"no byte 26 in front of the record", text + sauceRecord(6),
       text + "ONE\r\n" + sauceRecord(11), text + "ONE\r\nTWO\r\n" + sauceRecord(16)},
      {"too short to hold a record", "AB SAUCE00", "AB SAUCE00ONE\r\n", "AB SAUCE00ONE\r\nTWO\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir / "TALMOR.ANS", c.before);
    EXPECT_EQ(appendTo("ONE"), c.afterOne);
    EXPECT_EQ(appendTo("TWO"), c.afterTwo);
  }
}

TEST_F(SauceAppend, AFileThatOnlyLooksLikeOneFollowsTheByte26Rule) {
  // Counts two comment lines but has no comment block: not a record, so the mark search of
  // the last 128 bytes applies and finds the 26 inside the FileSize field.
  const std::string before = std::string(24, 'h') + "\r\n" + sauceRecord(26, 2);
  writeFile(dir / "TALMOR.ANS", before);
  const std::string after = appendTo("ONE");
  EXPECT_EQ(after, before.substr(0, 26 + 90) + "ONE\r\n" + before.substr(26 + 95));
}

TEST_F(SauceAppend, UndoPutsTheRecordBack) {
  const std::string before = "HEAD\r\n\x1a" + sauceComments({"c"}) + sauceRecord(6, 1);
  writeFile(dir / "TALMOR.ANS", before);
  files.beginAppendJournal({"TALMOR.ANS"});
  appendTo(std::string(3000, 'x'));
  files.undoAppends();
  EXPECT_EQ(readFile(dir / "TALMOR.ANS"), before);
}

}  // namespace
}  // namespace talmor
