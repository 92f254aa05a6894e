#include "bulletins/plain_bulletin.h"

#include "bulletins/line_layout.h"
#include "files/text_files.h"
#include "inputs/bulletin_period.h"
#include "inputs/score_record.h"
#include "run/console.h"
#include "run/failure_policy.h"

namespace talmor {

std::string periodText(const BulletinPeriod& period) {
  return period.monthText + "/" + period.yearText;
}

void markEntryFields(ScoreRecord& record) {
  record.name = markNameBlanks(markControlBytes(record.name));
  record.score = markControlBytes(record.score);
}

bool probePlainBulletin(TextFiles& files, FailurePolicy& policy) {
  bool exists = false;
  policy.putInForce(ErrorTrap{{step::BulletinProbe}});
  policy.runStep(step::BulletinProbe, [&] {
    files.openForReading(plainBulletinName);
    exists = true;
  });
  policy.beginStep(step::ProbeClose);
  files.closeAllFiles();
  policy.putReportBackInForce();
  return exists;
}

BulletinHeader writePlainBulletin(Console& console, TextFiles& files, const std::string& boardName,
                                  const std::string& title, const BulletinPeriod& period,
                                  ScoreRecord& record, bool plainBulletinExists) {
  writeConsoleLine(console, ">> Writing Hall of Fame bulletins");
  files.openForAppending(plainBulletinName);
  BulletinHeader header;
  if (!plainBulletinExists) {
    header.boardLine = centerLine(boardName, CenterRounding::HalfToEven);
    files.writeLine(header.boardLine);
    header.titleLine = centerLine(title + "  Hall of Fame", CenterRounding::HalfToEven);
    files.writeLine(header.titleLine);
    files.writeLine(" ");
  }
  markEntryFields(record);
  const std::string entry = periodText(period) + "  " + record.name + "  " + record.score;
  files.writeLine(centerLine(entry, CenterRounding::HalfToEven));
  files.closeAllFiles();
  return header;
}

}  // namespace talmor
