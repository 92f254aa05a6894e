#include "inputs/score_record.h"

#include "base/failure_policy.h"
#include "base/texts.h"
#include "base/visible_bytes.h"
#include "files/text/text_files.h"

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

std::string noChampionReason(NoChampion why, const std::string& gameCode,
                             const std::string& directory, const RunError* openFailure) {
  const std::string file = gameCode + ".SCO";
  const std::string where =
      directory.empty() ? "the current directory" : visibleBytes(shownPath(directory));
  switch (why) {
    case NoChampion::Unopened:
      if (openFailure == nullptr || openFailure->number == failure::FileNotFound) {
        return "no champion: " + file + " is missing in " + where;
      }
      return "no champion: " + file + " in " + where + " cannot be opened (" +
             refusalReason(*openFailure) + ")";
    case NoChampion::Empty:
      return "no champion: " + file + " in " + where + " is empty";
    case NoChampion::NoPlayer:
      return "no champion: the first line of " + file + " in " + where +
             " does not begin with a player's name";
  }
  return {};
}

ScoreRecord readScoreRecord(TextFiles& files, FailurePolicy& policy, const std::string& gameCode) {
  policy.putInForce(ErrorTrap{});
  policy.beginStep(step::ScoreFileOpen);
  files.openForReading(gameCode + ".SCO");
  policy.putReportBackInForce();
  if (files.atEndOfData()) {
    files.closeAllFiles();
    endRun(noChampionReason(NoChampion::Empty, gameCode, files.currentDirectory()));
  }
  const std::string line = upperCase(files.readLine());
  if (!beginsWithLetter(line)) {
    files.closeAllFiles();
    endRun(noChampionReason(NoChampion::NoPlayer, gameCode, files.currentDirectory()));
  }
  ScoreRecord record;
  try {
    record = splitScoreLine(line);
  } catch (RunError& error) {
    // Reported as it is; standard error says which file and why.
    error.refusal = Refusal::NoCommaAfterName;
    setFailureSubject(error, FileAction::Read, gameCode + ".SCO", files.shownDirectory());
    throw;
  }
  // The bulletins' step begins with this close rather than with the first bulletin, as the
  // reports of the DOS program have it: a failure to close the score file is reported "in line
  // 150", like one while the bulletins are written.
  policy.beginStep(step::Bulletins);
  files.closeAllFiles();
  return record;
}

}  // namespace talmor
