#include "files/sauce_record.h"

namespace talmor {

namespace {
constexpr std::size_t commentCountOffset = 104;
constexpr std::size_t fileSizeOffset = 90;
constexpr std::size_t commentLineLength = 64;
constexpr std::string_view recordId = "SAUCE00";
constexpr std::string_view commentId = "COMNT";
}  // namespace

std::optional<std::size_t> sauceTextEnd(std::string_view end) {
  if (end.size() < sauceRecordLength) return std::nullopt;
  const std::size_t record = end.size() - sauceRecordLength;
  if (end.substr(record, recordId.size()) != recordId) return std::nullopt;
  const auto comments = static_cast<unsigned char>(end[record + commentCountOffset]);
  std::size_t block = record;
  if (comments > 0) {
    const std::size_t commentBlock = commentId.size() + commentLineLength * comments;
    if (commentBlock > record) return std::nullopt;
    block = record - commentBlock;
    if (end.substr(block, commentId.size()) != commentId) return std::nullopt;
  }
  if (block > 0 && end[block - 1] == '\x1a') return block - 1;
  return block;
}

void setSauceFileSize(std::string& trailer, std::uint32_t size) {
  const std::size_t field = trailer.size() - sauceRecordLength + fileSizeOffset;
  for (std::size_t i = 0; i < 4; ++i) {
    trailer[field + i] = static_cast<char>((size >> (8 * i)) & 0xFFu);
  }
}

}  // namespace talmor
