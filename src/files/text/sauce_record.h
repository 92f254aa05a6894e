// Files saved by ANSI editors end with a SAUCE record: a 128-byte record beginning "SAUCE00",
// optionally preceded by a comment block ("COMNT" and 64 bytes a comment line), and before
// those usually a byte 26 that ends the text. New lines belong in front of all of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmor {

inline constexpr std::size_t sauceRecordLength = 128;
// The record, the largest comment block and the byte 26 in front of them.
inline constexpr std::size_t longestSauceTrailer = sauceRecordLength + 5 + 64 * 255 + 1;

// Where the text ends in a file whose last bytes are `end` (all of the file when it is short,
// at least its last longestSauceTrailer bytes otherwise), as an offset from the start of
// `end`: at the byte 26 right in front of the comment block or record, else at the block.
// None when the file does not end with a record (whose comment block, when it counts lines,
// must begin "COMNT").
std::optional<std::size_t> sauceTextEnd(std::string_view end);

// Sets the record's FileSize field (four bytes, little-endian, at offset 90 of the record) in
// `trailer`, which ends with the record.
void setSauceFileSize(std::string& trailer, std::uint32_t size);

// Whether the record at the end of `trailer` counts the lines of its file: TInfo2 (two bytes,
// little-endian, at offset 98) of a character file (DataType 1) that is not 0, which means
// unknown. A RIPscript's (FileType 3) TInfo2 is a height in pixels, not a count of lines.
bool sauceCountsLines(std::string_view trailer);

// Adds `lines`, the lines appended in front of the record, to a count of lines that the record
// keeps (sauceCountsLines); the count stops at 65,535. Any other record is left as it is.
void addSauceLines(std::string& trailer, std::uint32_t lines);

}  // namespace talmor
