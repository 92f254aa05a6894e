/*
 * Finds the SAUCE trailer in the last bytes of a file and patches its size and line count in
 * place. Each offset is counted from the start of the record, which is the last sauceRecordLength
 * bytes of the string.
 */
#include "files/text/sauce_record.h"

namespace talmor {

namespace {
constexpr std::size_t commentCountOffset = 104;
constexpr std::size_t fileSizeOffset = 90;
constexpr std::size_t dataTypeOffset = 94;
constexpr std::size_t fileTypeOffset = 95;
constexpr std::size_t linesOffset = 98;  // TInfo2
constexpr unsigned char characterData = 1;
constexpr unsigned char ripScript = 3;
constexpr std::uint32_t mostLines = 0xFFFF;
constexpr std::size_t commentLineLength = 64;
constexpr std::string_view recordId = "SAUCE00";
constexpr std::string_view commentId = "COMNT";
}  // namespace

// Gives where the text stops within `end`. With 300 bytes, a 128-byte record and one comment line,
// the record is at 172 and the block at 103; a byte 26 at 102 makes the result 102.
std::optional<std::size_t> sauceTextEnd(std::string_view end) {
  if (end.size() < sauceRecordLength) return std::nullopt;
  const std::size_t record = end.size() - sauceRecordLength;
  if (end.substr(record, recordId.size()) != recordId) return std::nullopt;
  const auto comments = static_cast<unsigned char>(end[record + commentCountOffset]);
  std::size_t block = record;
  if (comments > 0) {
    const std::size_t commentBlock = commentId.size() + commentLineLength * comments;
    // Without this the unsigned subtraction below would wrap.
    if (commentBlock > record) return std::nullopt;
    block = record - commentBlock;
    if (end.substr(block, commentId.size()) != commentId) return std::nullopt;
  }
  if (block > 0 && end[block - 1] == '\x1a') return block - 1;
  return block;
}

// `trailer` must hold a whole record, as nothing here checks it. The lowest byte goes first:
// 0x00012345 is stored as 45 23 01 00.
void setSauceFileSize(std::string& trailer, std::uint32_t size) {
  const std::size_t field = trailer.size() - sauceRecordLength + fileSizeOffset;
  for (std::size_t i = 0; i < 4; ++i) {
    trailer[field + i] = static_cast<char>((size >> (8 * i)) & 0xFFu);
  }
}

namespace {

std::uint32_t sauceLines(std::string_view record) {
  // The casts keep bytes above 0x7F from turning negative.
  return static_cast<unsigned char>(record[linesOffset]) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(record[linesOffset + 1])) << 8;
}

}  // namespace

bool sauceCountsLines(std::string_view trailer) {
  if (trailer.size() < sauceRecordLength) return false;
  const std::string_view record = trailer.substr(trailer.size() - sauceRecordLength);
  return static_cast<unsigned char>(record[dataTypeOffset]) == characterData &&
         static_cast<unsigned char>(record[fileTypeOffset]) != ripScript && sauceLines(record) != 0;
}

void addSauceLines(std::string& trailer, std::uint32_t lines) {
  if (!sauceCountsLines(trailer)) return;
  const std::size_t field = trailer.size() - sauceRecordLength + linesOffset;
  const std::uint32_t before = sauceLines(std::string_view(trailer).substr(field - linesOffset));
  // Compared by subtraction so the sum cannot overflow: 65000 and 600 more stop at 65535.
  const std::uint32_t after = lines >= mostLines - before ? mostLines : before + lines;
  trailer[field] = static_cast<char>(after & 0xFFu);
  trailer[field + 1] = static_cast<char>((after >> 8) & 0xFFu);
}

}  // namespace talmor
