#include "support/sauce_bytes.h"

namespace talmor::testing {

std::string sauceRecord(std::uint32_t fileSize, unsigned char comments, std::uint16_t lines,
                        unsigned char dataType, unsigned char fileType) {
  std::string bytes = "SAUCE00" + std::string(35, ' ');  // id, version, title
  bytes += "Sysop" + std::string(15, ' ') + "Harbour Light" + std::string(7, ' ');
  bytes += "19930301";
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((fileSize >> (8 * i)) & 0xFF);
  bytes += static_cast<char>(dataType);
  bytes += static_cast<char>(fileType);
  bytes += std::string("\x50\x00", 2);  // TInfo1: 80 columns
  bytes += static_cast<char>(lines & 0xFF);
  bytes += static_cast<char>(lines >> 8);
  bytes += std::string(4, '\0');  // TInfo3, TInfo4
  bytes += static_cast<char>(comments);
  bytes += '\x01';                             // flags
  bytes += "IBM VGA" + std::string(15, '\0');  // font name
  return bytes;
}

std::string sauceComments(const std::vector<std::string>& lines) {
  std::string block = "COMNT";
  for (const auto& line : lines) block += line + std::string(64 - line.size(), ' ');
  return block;
}

}  // namespace talmor::testing
