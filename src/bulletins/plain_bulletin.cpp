#include "bulletins/plain_bulletin.h"

#include "base/console.h"
#include "base/failure_policy.h"
#include "bulletins/line_layout.h"
#include "files/text/text_files.h"
#include "inputs/bulletin_period.h"
#include "inputs/score_record.h"

namespace talmor {

std::string periodText(const BulletinPeriod& period) {
  return period.monthText + "/" + period.yearText;
}

void markEntryFields(ScoreRecord& record) {
  record.name = markNameBlanks(markControlBytes(record.name));
  record.score = markControlBytes(record.score);
}

ScoreRecord entryFields(const ScoreRecord& record, BoardCodes codes) {
  if (codes == BoardCodes::KeptAsTyped) return record;
  return ScoreRecord{markBoardCodes(record.name), markBoardCodes(record.score)};
}

bool probePlainBulletin(TextFiles& files, FailurePolicy& policy) {
  bool exists = false;
  policy.putInForce(ErrorTrap{{step::BulletinProbe}});
  policy.runStep(step::BulletinProbe, [&] {
    try {
      files.openForReading(plainBulletinName);
    } catch (const RunError&) {
      // Only a bulletin that is not there is new. One that cannot be opened just now (a read
      // error, another program's lock) holds the board's history already: a second header
      // in the middle of it would be wrong, and the append meets any refusal that lasts.
      exists = !files.lastOpenFoundNothing();
      throw;
    }
    exists = true;
  });
  policy.beginStep(step::ProbeClose);
  files.closeAllFiles();
  policy.putReportBackInForce();
  return exists;
}

bool plainBulletinEndsWithPeriod(TextFiles& files, const BulletinPeriod& period) {
  std::string last;
  try {
    files.openForReading(plainBulletinName);
    while (!files.atEndOfData()) {
      std::string line = files.readLine();
      if (line.find_first_not_of(' ') != std::string::npos) last = std::move(line);
    }
    files.closeAllFiles();
  } catch (const RunError&) {
    files.closeAllFiles();
    return false;
  }
  const auto start = last.find_first_not_of(' ');
  return start != std::string::npos && last.compare(start, 7, periodText(period) + "  ") == 0;
}

bool entryAlreadyWritten(Console& console, TextFiles& files, const char* bulletin,
                         const std::string& keptEntryLine, const BulletinPeriod& period) {
  if (!files.lineBeforeAppendPointIs(keptEntryLine, keptOrMarkedCode)) return false;
  files.leaveUnchanged();
  console.writeReason(std::string(bulletin) + " already ends with the entry for " +
                      periodText(period) + ": left as it is");
  return true;
}

BulletinHeader writePlainBulletin(Console& console, TextFiles& files, const std::string& boardName,
                                  const std::string& title, const BulletinPeriod& period,
                                  ScoreRecord& record, bool plainBulletinExists, BoardCodes codes) {
  files.openForAppending(plainBulletinName);
  BulletinHeader header;
  if (!plainBulletinExists) {
    header.boardLine = centerLine(boardName, CenterRounding::HalfToEven);
    header.titleLine = centerLine(title + "  Hall of Fame", CenterRounding::HalfToEven);
  }
  markEntryFields(record);
  const auto entryLineOf = [&](BoardCodes form) {
    const ScoreRecord shown = entryFields(record, form);
    return centerLine(periodText(period) + "  " + shown.name + "  " + shown.score,
                      CenterRounding::HalfToEven);
  };
  const std::string entryLine = entryLineOf(codes);
  if (entryAlreadyWritten(console, files, plainBulletinName, entryLineOf(BoardCodes::KeptAsTyped),
                          period)) {
    return header;
  }
  files.endLastLine();  // a last line without its line end keeps its own line
  if (!plainBulletinExists) {
    files.writeLine(header.boardLine);
    files.writeLine(header.titleLine);
    files.writeLine(" ");
  }
  files.writeLine(entryLine);
  files.closeAllFiles();
  return header;
}

}  // namespace talmor
