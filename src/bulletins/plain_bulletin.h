// The plain-text bulletin "TALMOR.ASC": a header written once, when the file is new, and one
// centred entry line a month.
#pragma once

#include <string>

#include "bulletins/line_layout.h"

namespace talmor {

class Console;
class FailurePolicy;
class TextFiles;
struct BulletinPeriod;
struct ScoreRecord;

inline constexpr const char* plainBulletinName = "TALMOR.ASC";

// The two centred header lines, which the ANSI bulletin repeats; empty when no header was
// written.
struct BulletinHeader {
  std::string boardLine;
  std::string titleLine;
};

// Whether "TALMOR.ASC" exists: false only when the open for reading finds no such file or no
// such path; any other refusal means it is there. Never fails: every failure of the open is
// absorbed. No file is open afterwards.
bool probePlainBulletin(TextFiles& files, FailurePolicy& policy);

// Whether the last line of "TALMOR.ASC" that is not blank is an entry for `period` (whose
// texts are formed): it begins, after its blanks, with the period and two blanks. False when
// the bulletin cannot be read. No file is open afterwards.
bool plainBulletinEndsWithPeriod(TextFiles& files, const BulletinPeriod& period);

// Appends the header (when the bulletin was new) and the month's entry line, however long, with
// the champion's board codes as `codes` says (entryFields); a bulletin that already ends with
// that very entry line, each code character kept or made a full stop (a second run on the same
// day, with the option switched or not, or after an upgrade that marks more characters, and
// its last line ended by the end of the data too), is left as it is, and a reason line says so.
// A last line without its line end is ended (CR LF) before the new lines. Marks the record's
// fields in place (markEntryFields).
BulletinHeader writePlainBulletin(Console& console, TextFiles& files, const std::string& boardName,
                                  const std::string& title, const BulletinPeriod& period,
                                  ScoreRecord& record, bool plainBulletinExists,
                                  BoardCodes codes = BoardCodes::MadeHarmless);

// The champion as both entry lines print it: every control byte and DEL of the name and the
// score becomes a full stop, since a caller typed them and every reader's terminal would run
// them; then every blank of the name after its third does too. Lengths stay; a second call
// changes nothing.
void markEntryFields(ScoreRecord& record);

// The fields of a record marked by markEntryFields as an entry line prints them: with the
// board codes of the name and the score made full stops (markBoardCodes), or kept as typed.
// Lengths stay. The record itself keeps its codes, so that either form can still be made.
ScoreRecord entryFields(const ScoreRecord& record, BoardCodes codes);

// The period of an entry, monthText "/" yearText: always five characters.
std::string periodText(const BulletinPeriod& period);

// Whether the bulletin open for appending already ends with `keptEntryLine` (the month's entry
// line with the champion's codes kept as typed), each code character of it either kept or made
// a full stop (keptOrMarkedCode); if so it is closed unchanged and a reason line names it, so
// that a month is never entered twice.
bool entryAlreadyWritten(Console& console, TextFiles& files, const char* bulletin,
                         const std::string& keptEntryLine, const BulletinPeriod& period);

}  // namespace talmor
