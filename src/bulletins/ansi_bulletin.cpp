#include "bulletins/ansi_bulletin.h"

#include <algorithm>

#include "bulletins/line_layout.h"
#include "bulletins/plain_bulletin.h"
#include "files/text/text_files.h"
#include "inputs/bulletin_period.h"
#include "inputs/score_record.h"

namespace talmor {

ControlTexts makeControlTexts() {
  const std::string csi = "\x1b[";
  return ControlTexts{csi, csi + "2J"};
}

bool writeAnsiBulletin(Console& console, TextFiles& files, const ControlTexts& controls,
                       bool plainBulletinExists, const BulletinHeader& header,
                       const BulletinPeriod& period, ScoreRecord& record, BoardCodes codes) {
  const std::string& csi = controls.csi;
  files.openForAppending(ansiBulletinName);
  markEntryFields(record);
  const std::string period5 = periodText(period);
  // The counted width leaves out the two separators of two blanks each.
  const std::int16_t width = textWidth(period5.size() + record.score.size() + record.name.size());
  const auto indent = std::max<std::int16_t>(0, centerIndent(width, CenterRounding::Floor));
  // Written whole whatever its length, like the header lines: the limit on texts bounds what
  // is read, not a line put together for writing.
  const auto entryOf = [&](BoardCodes form) {
    const ScoreRecord shown = entryFields(record, form);
    return makeBlanks(indent) + csi + "1;33m" + period5 + "  " + csi + "1;36m" + shown.name + "  " +
           csi + "1;37m" + shown.score;
  };
  const std::string entry = entryOf(codes);
  if (entryAlreadyWritten(console, files, ansiBulletinName, entryOf(BoardCodes::KeptAsTyped),
                          period)) {
    return false;
  }
  files.endLastLine();  // a last line without its line end keeps its own line
  if (!plainBulletinExists) {
    files.writeLine(controls.screenClear);
    files.writeLine(csi + "1;34m" + header.boardLine);
    files.writeLine(csi + "1;31m" + header.titleLine);
    files.writeLine(" ");
  }
  files.writeLine(entry);
  files.closeAllFiles();
  return true;
}

}  // namespace talmor
