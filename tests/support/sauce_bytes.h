// SAUCE records and comment blocks as an ANSI editor saves them, for tests of the ANSI
// bulletin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmor::testing {

// A 128-byte SAUCE record with the given FileSize (offset 90, little-endian), comment count
// (offset 104), and, for its file of 80 columns (DataType at offset 94, FileType at 95; by
// default a character file in ANSI), count of lines (TInfo2, offset 98, little-endian); the
// other fields as an editor fills them in.
std::string sauceRecord(std::uint32_t fileSize, unsigned char comments = 0,
                        std::uint16_t lines = 25, unsigned char dataType = 1,
                        unsigned char fileType = 1);

// The comment block that goes in front of a record counting these lines: "COMNT" and each
// line padded with blanks to 64 bytes.
std::string sauceComments(const std::vector<std::string>& lines);

}  // namespace talmor::testing
