// The ANSI bulletin "TALMOR.ANS": the plain bulletin's roll in colour, for callers whose
// terminals understand ANSI control sequences.
#pragma once

#include <string>

#include "bulletins/line_layout.h"

namespace talmor {

class Console;
class TextFiles;
struct BulletinHeader;
struct BulletinPeriod;
struct ScoreRecord;

inline constexpr const char* ansiBulletinName = "TALMOR.ANS";

// The control texts of the bulletin: CSI (escape, "[") and the screen clear (CSI "2J").
struct ControlTexts {
  std::string csi;
  std::string screenClear;
};
ControlTexts makeControlTexts();

// Appends the screen clear and the coloured header when the plain bulletin was new, then the
// coloured entry line, however long. Whether "TALMOR.ANS" itself existed plays no part, except
// that one that already ends with the very entry line, each code character kept or made a
// full stop, is left as it is, with a reason line; its last line without a line end is ended
// first, as in the plain bulletin. The board codes as `codes` says; marks the record's fields
// in place (markEntryFields), as the plain bulletin does. Gives whether it appended (for a dry
// run, whether a run would).
bool writeAnsiBulletin(Console& console, TextFiles& files, const ControlTexts& controls,
                       bool plainBulletinExists, const BulletinHeader& header,
                       const BulletinPeriod& period, ScoreRecord& record,
                       BoardCodes codes = BoardCodes::MadeHarmless);

}  // namespace talmor
