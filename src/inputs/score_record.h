// The score file: its first line names last month's champion.
#pragma once

#include <string>

namespace talmor {

class FailurePolicy;
class TextFiles;
struct RunError;

struct ScoreRecord {
  std::string name;   // the upper-cased bytes before the first comma; begins with A to Z
  std::string score;  // the upper-cased bytes between the first and second comma, or after
                      // the only one; may be empty
};

// Reads the first line of gameCode + ".SCO". Ends the run quietly when the file cannot be
// opened, is at its end at once, or its first line does not begin with a letter; fails with
// "Illegal function call" (step 211) for a first line without a comma. A quiet end after the
// open carries its reason (see noChampionReason); a failed open is the EndQuietly trap's.
ScoreRecord readScoreRecord(TextFiles& files, FailurePolicy& policy, const std::string& gameCode);

enum class NoChampion { Unopened, Empty, NoPlayer };

// Why there is no champion, for standard error, naming the score file and the directory it
// was looked for in, e.g. "no champion: MARPLEX.SCO is missing in /srv/door". `openFailure`
// is the failure of the open, for Unopened.
std::string noChampionReason(NoChampion why, const std::string& gameCode,
                             const std::string& directory, const RunError* openFailure = nullptr);

// Splits an upper-cased first line that begins with a letter; "Illegal function call" when it
// holds no comma.
ScoreRecord splitScoreLine(const std::string& line);

// Whether the first character of the line, as a text, lies between "A" and "Z".
bool beginsWithLetter(const std::string& line);

}  // namespace talmor
