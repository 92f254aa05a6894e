#include "reset/data_file_removal.h"

#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/failure_policy.h"
#include "base/run_error.h"
#include "base/visible_bytes.h"
#include "files/deletion/file_deletion.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/text/disk_changes.h"

namespace talmor {

namespace {

struct Removal {
  std::int16_t step;
  const char* pattern;
};

constexpr std::array<Removal, 4> removals{{
    {step::RemoveUsr, "*.USR"},
    {step::RemoveSco, "*.SCO"},
    {step::RemoveInx, "*.INX"},
    {step::RemoveSav, "*.SAV"},
}};

// One line for each data file a pattern left: why the first could not go, and that the ones
// after it were left with it.
void nameLeftFiles(Console& console, const std::vector<LeftFile>& left, bool planned) {
  for (const LeftFile& file : left) {
    const std::string why =
        file.reason.empty() ? "it comes after " + visibleBytes(left.front().name) : file.reason;
    console.writeReason(visibleBytes(file.name) +
                        (planned ? " would not be deleted: " : " was not deleted: ") + why);
  }
}

// One line for each score file of another game that a pattern deleted.
void nameOtherScoreFiles(Console& console, const std::vector<std::string>& deleted,
                         const std::vector<OtherGame>& otherGames, bool dryRun) {
  for (const std::string& file : deleted) {
    for (const OtherGame& game : otherGames) {
      if (sameNameIgnoringCase(file, game.code + ".SCO")) {
        console.writeReason(otherScoreFileReason(file, game, dryRun));
      }
    }
  }
}

}  // namespace

std::string otherScoreFileReason(const std::string& file, const OtherGame& game, bool dryRun) {
  return visibleBytes(file) + ", the score file of " + game.title +
         (dryRun ? ", would be deleted" : ", was deleted") +
         " with this game's data files: each game needs a directory of its own";
}

void removeDataFiles(Console& console, DirectoryNames& names, DiskChanges& changes,
                     FileHolds& holds, const std::string& currentDirectory, FailurePolicy& policy,
                     const std::vector<OtherGame>& otherGames) {
  // Everything the steps need is made before their line: from it on, memory that runs out is
  // a failure of the pattern it runs out in, which that pattern's step absorbs.
  ErrorTrap trap;
  std::vector<std::string> patterns;
  trap.absorbedSteps.reserve(removals.size());
  patterns.reserve(removals.size());
  for (const Removal& removal : removals) {
    trap.absorbedSteps.push_back(removal.step);
    patterns.emplace_back(removal.pattern);
  }
  PatternDeletion deletion(names, changes, holds, currentDirectory, std::move(patterns));
  writeConsoleLine(console, ">> Removing old files");
  policy.putInForce(std::move(trap));
  for (std::size_t index = 0; index < removals.size(); ++index) {
    policy.runStep(removals[index].step, [&] {
      std::exception_ptr failed;
      bool ranOut = false;
      try {
        deletion.deleteMatching(index);
      } catch (const RunError&) {
        failed = std::current_exception();
      } catch (const std::bad_alloc&) {
        ranOut = true;
      }
      try {
        if (ranOut) deletion.leaveAfterMemoryRanOut(index);
        nameLeftFiles(console, deletion.left(), changes.planned());
        for (const HeldLocks::Unhonoured& lock : deletion.takeUnhonouredLocks()) {
          if (lock.flocksUnknown) {
            console.writeReason("the dry run cannot tell whether " + visibleBytes(lock.name) +
                                " is held with an flock: " + unknownFlocksWords);
            continue;
          }
          console.writeReason(visibleBytes(lock.name) + " is held with " + lock.lock.words +
                              (changes.planned() ? ": it would be deleted all the same; "
                                                 : ": it was deleted all the same; ") +
                              lock.lock.remedy);
        }
        nameOtherScoreFiles(console, deletion.deleted(), otherGames, changes.planned());
      } catch (const std::bad_alloc&) {
        ranOut = true;
      }
      // Absorbed by the step like any other failure of a deletion, not the end of the run.
      if (ranOut) raiseRunError(failure::OutOfMemory);
      if (failed) std::rethrow_exception(failed);
    });
  }
  policy.beginStep(step::End);
  // Without this a power cut just after the run could bring deleted files back.
  if (const int error = deletion.syncDirectories(); error != 0) {
    console.writeReason(
        "the deleted data files may come back after a power cut: their "
        "directory could not be synced (" +
        refusalText(error) + ")");
  }
  endRun();
}

}  // namespace talmor
