/*
 * Turns a plan that has already been worked out into console text and changes nothing but the
 * console. showPlannedChanges is the way in: it prints the heading and a key to the notation, then
 * hands parts of the plan to the helpers in turn, from rollback through appends and deletions to
 * the web page. The helpers share no state beyond the console and the plan, so the order of the
 * calls is the order of the text.
 */
#include "run/dry_run.h"

#include <map>

#include "base/console.h"
#include "base/visible_bytes.h"
#include "base/words.h"
#include "files/journal/planned_changes.h"
#include "files/locks/directory_lock.h"
#include "files/paths/path_completion.h"

namespace talmor {

namespace {

std::string whereItGoes(const PlannedAppend& append) {
  // Tested first because a new file has no earlier length or contents to describe.
  if (append.created) return "a new file";
  const std::string length =
      std::to_string(append.length) + (append.putBack ? " bytes once put back" : " bytes now");
  if (append.beforeSauce) {
    // Where the run writes comes first: the byte 26 it overwrites, or the comment block or
    // record it writes in front of.
    const std::int64_t commentsStart = append.start + (append.overMark ? 1 : 0);
    // With start 1000, overMark and sauceComments set and sauceStart 1070, this reads "over the
    // byte 26 at byte 1000, in front of its SAUCE comment block at byte 1001 and its record at
    // byte 1070". Without overMark the block begins at start itself.
    return length + "; " +
           (append.overMark ? "over the byte 26 at byte " + std::to_string(append.start) + ", "
                            : std::string()) +
           "in front of its SAUCE " +
           (append.sauceComments
                ? "comment block at byte " + std::to_string(commentsStart) + " and its record"
                : std::string("record")) +
           " at byte " + std::to_string(append.sauceStart) +
           (append.sauceCountsLines ? ", whose file size and count of lines are brought up to date"
                                    : ", whose file size is brought up to date");
  }
  // Without SAUCE, a start inside the file means an overwritten end mark: length 500 and start 499
  // give "over the byte 26 at byte 499". A start equal to the length falls through to a plain
  // append.
  if (append.start < append.length) {
    return length + "; over the byte 26 at byte " + std::to_string(append.start);
  }
  return length + "; at its end";
}

void showAppend(Console& console, const PlannedAppend& append) {
  const std::string name = visibleBytes(lastPartOf(append.path));
  if (append.alreadyWritten) {
    writeConsoleLine(console, "Leave " + name + " as it is: it already ends with this entry.");
    return;
  }
  writeConsoleLine(console, "Append to " + name + " (" + whereItGoes(append) + "):");
  // The line feed stays on each line so that visibleBytes can show it; a last line without a line
  // end is thereby told apart from one that has it.
  for (const std::string_view line : linesOf(append.bytes, LineFeed::Kept)) {
    writeConsoleLine(console, "  |" + visibleBytes(line));
  }
}

// A run's first act: the journal of a run that was cut off, rolled back the last file first.
void showRollback(Console& console, const PlannedRollback& rollback) {
  const std::string journal = visibleBytes(rollback.journal);
  // A torn journal leads to its own removal only, so both torn cases return before any origin is
  // listed.
  if (rollback.torn && rollback.appendsKept) {
    writeConsoleLine(console,
                     "Remove " + journal + ": the run that wrote it finished the bulletins.");
    return;
  }
  if (rollback.torn) {
    writeConsoleLine(console,
                     "Remove " + journal + ": a run was cut off before it changed the bulletins.");
    return;
  }
  for (auto origin = rollback.origins.rbegin(); origin != rollback.origins.rend(); ++origin) {
    const std::string name = visibleBytes(origin->name);
    // A file that existed before the cut-off run goes back to its recorded length; one that did
    // not is removed altogether.
    writeConsoleLine(console, origin->existed
                                  ? "Put back " + name + " to " + std::to_string(origin->length) +
                                        " bytes: a run was cut off"
                                  : "Remove " + name + ": a run was cut off");
  }
  writeConsoleLine(console, "Remove " + journal + ", the journal of that run.");
}

void showAppendsAndDeletions(Console& console, const PlannedChanges& plan) {
  for (const PlannedAppend& append : plan.appends) showAppend(console, append);
  // Returns before the "Leave:" list too, since both lists depend on the names found in the
  // directory.
  if (plan.searchedDirectory.empty()) {
    writeConsoleLine(console, "Delete nothing: the directory cannot be searched.");
    return;
  }

  writeConsoleLine(console, "Delete, in this order:");
  // Maps each raw name to the reason it stays. Later steps overwrite or erase earlier entries, so
  // their order matters; names become visible bytes only when printed, which keeps the keys
  // comparable.
  std::map<std::string, std::string> left;
  for (const std::string& name : plan.directoryNames) {
    // front() needs a name that is not empty. These reasons are defaults, which the bulletins and
    // the planned deletions below replace.
    left[name] = name.front() == '.' ? "hidden" : "not a data file";
  }
  // Assignment also adds a bulletin the directory does not hold yet, so a file the run would
  // create is listed as staying.
  for (const PlannedAppend& append : plan.appends) left[lastPartOf(append.path)] = "a bulletin";
  if (plan.rollback) left.erase(plan.rollback->journal);      // a run removes it first
  if (!plan.recordName.empty()) left.erase(plan.recordName);  // a run replaces it
  left.erase(runLockFileName);  // the lock a run holds while it works, as this one does
  bool any = false;
  for (const PlannedDeletion& deletion : plan.deletions) {
    if (deletion.deleted) {
      writeConsoleLine(console, "  " + visibleBytes(deletion.name));
      left.erase(deletion.name);
      any = true;
    } else {
      // The plan's own reason wins over the default, or over "a bulletin" if the name is also one.
      left[deletion.name] = deletion.whyLeft;
    }
  }
  if (!any) writeConsoleLine(console, "  nothing");
  writeConsoleLine(console, "Leave:");
  if (left.empty()) writeConsoleLine(console, "  nothing");
  for (const auto& [name, why] : left) {
    writeConsoleLine(console, "  " + visibleBytes(name) + ": " + why);
  }
}

// The web page, written whole at the end of the run.
void showPage(Console& console, const PlannedReplacement& page) {
  // The last branch takes every value of Why other than the two tested, so a new value would be
  // reported as an older page.
  const std::string why = page.why == ReplacedFile::Why::Missing ? "a new file"
                          : page.why == ReplacedFile::Why::SourceChanges
                              ? "TALMOR.ANS changes"
                              : "it is older than TALMOR.ANS";
  writeConsoleLine(console, "Write " + page.shown + ", the web page of TALMOR.ANS: " + why + ".");
}

}  // namespace

void showPlannedChanges(Console& console, const std::string& directory,
                        const PlannedChanges& plan) {
  writeConsoleLine(console, "");
  writeConsoleLine(console, dryRunHeading + visibleBytes(directory) + " a run would:");
  writeConsoleLine(console, "(A line of a file is shown after \"|\". Bytes 32 to 126 stand for");
  writeConsoleLine(console, "themselves, a backslash is \\\\, any other byte is \\x and two hex");
  writeConsoleLine(console, "digits: escape is \\x1b, the line end CR LF is \\x0d\\x0a.)");
  if (plan.rollback) showRollback(console, *plan.rollback);
  // With both lists empty, the "Leave:" list and the notice about an unsearchable directory are
  // skipped as well; the record and page lines below can still follow.
  if (plan.appends.empty() && plan.deletions.empty()) {
    writeConsoleLine(console, "  append nothing and delete nothing.");
  } else {
    showAppendsAndDeletions(console, plan);
  }
  // An empty recordName means no record line, and recordedMonth is then not read.
  if (!plan.recordName.empty()) {
    writeConsoleLine(console, "Record the month " + plan.recordedMonth + " as handled in " +
                                  visibleBytes(plan.recordName) + ".");
  }
  for (const PlannedReplacement& page : plan.replaced) showPage(console, page);
}

std::string nextFirstLine(const std::string& periodText) {
  return ">> Dry run as on the next 1st: " + periodText;
}

}  // namespace talmor
