// What a dry run shows after the usual console lines: what a run would append and delete.
#pragma once

#include <string>

namespace talmor {

class Console;
struct PlannedChanges;

inline constexpr const char* dryRunHeading = "== Dry run: nothing has been changed. In ";

// Writes an empty line, dryRunHeading with the run's directory, and then the exact bytes a run
// would append to each bulletin (one shown line per line of the file, in the form of
// visibleBytes), the data files it would delete in order, and every other name of the
// directory with why it would stay, or that it would change nothing; then the record of the
// month handled that it would write, and the web page it would write whole.
void showPlannedChanges(Console& console, const std::string& directory, const PlannedChanges& plan);

// The console line of a dry run on a day other than the first, which shows the run of the
// next first, e.g. ">> Dry run as on the next 1st: 12/26".
std::string nextFirstLine(const std::string& periodText);

}  // namespace talmor
