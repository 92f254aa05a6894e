// SAUCE records and comment blocks as an ANSI editor saves them, for tests of the ANSI
// bulletin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmor::testing {

// A 128-byte SAUCE record with the given FileSize (offset 90, little-endian) and comment count
// (offset 104); the other fields as an editor fills them in.
std::string sauceRecord(std::uint32_t fileSize, unsigned char comments = 0);

// The comment block that goes in front of a record counting these lines: "COMNT" and each
// line padded with blanks to 64 bytes.
std::string sauceComments(const std::vector<std::string>& lines);

}  // namespace talmor::testing
