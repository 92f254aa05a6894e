#include "inputs/score_record.h"

#include "files/text_files.h"
#include "run/failure_policy.h"
#include "run/texts.h"

namespace talmor {

bool beginsWithLetter(const std::string& line) {
  // The empty text is below "A"; a one-byte text lies between "A" and "Z" just when its byte
  // does.
  return !line.empty() && line.front() >= 'A' && line.front() <= 'Z';
}

ScoreRecord splitScoreLine(const std::string& line) {
  const auto comma = line.find(',');
  if (comma == std::string::npos) raiseRunError(failure::IllegalFunctionCall);
  const auto second = line.find(',', comma + 1);
  const auto scoreLength = second == std::string::npos ? std::string::npos : second - comma - 1;
  return ScoreRecord{line.substr(0, comma), line.substr(comma + 1, scoreLength)};
}

ScoreRecord readScoreRecord(TextFiles& files, FailurePolicy& policy, const std::string& gameCode) {
  policy.putInForce(ErrorTrap{});
  policy.beginStep(step::ScoreFileOpen);
  files.openForReading(gameCode + ".SCO");
  policy.putReportBackInForce();
  if (files.atEndOfData()) {
    files.closeAllFiles();
    endRun();
  }
  const std::string line = upperCase(files.readLine());
  if (!beginsWithLetter(line)) {
    files.closeAllFiles();
    endRun();
  }
  ScoreRecord record = splitScoreLine(line);
  // The bulletins' step begins with this close rather than with the first bulletin, as the
  // reports of the DOS program have it: a failure to close the score file is reported "in line
  // 150", like one while the bulletins are written.
  policy.beginStep(step::Bulletins);
  files.closeAllFiles();
  return record;
}

}  // namespace talmor
