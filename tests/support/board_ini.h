// The INI files of two boards, read as each board's own reader reads them, for the tests of
// the board kits.
#pragma once

#include <string>
#include <vector>

namespace talmor::testing {

struct IniEntry {
  std::string key;
  std::string value;
};

struct IniSection {
  std::string name;  // "" for the lines in front of the first section header
  std::vector<IniEntry> entries;
};

enum class IniDialect {
  // Synchronet's xpdev ini_file.c: ";" starts a comment only at the start of a line; a key
  // ends at the first "=" or ":"; with "=" the value is trimmed, with ":" only its line end
  // goes; "!eof" ends the file; a line with neither separator is skipped.
  Synchronet,
  // WWIV's core/inifile.cpp: a ";" anywhere starts a comment; a key ends at the first "="; a
  // value is trimmed and loses a pair of double quotes around it; other lines are skipped.
  Wwiv,
};

// The sections of `text` in order, the root first (empty when nothing stands in front of the
// first header), each with its entries in order, duplicates kept.
std::vector<IniSection> readBoardIni(const std::string& text, IniDialect dialect);

}  // namespace talmor::testing
