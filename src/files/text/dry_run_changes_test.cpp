#include "files/text/dry_run_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/journal/planned_changes.h"
#include "files/journal/rollback_journal.h"
#include "files/locks/file_holds.h"
#include "files/paths/directory_names.h"
#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/sauce_bytes.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// The same appends, made by `files`: a line end mended, a line longer than the buffer, and the
// file's name; stopped once they are written, before the journal goes.
void appendTo(TextFiles& files) {
  files.beginAppendJournal({"TALMOR.ASC", "TALMOR.ANS", "TALMOR.NEW"}, "MARPLEX none");
  for (const char* name : {"TALMOR.ASC", "TALMOR.ANS", "TALMOR.NEW"}) {
    files.openForAppending(name);
    files.endLastLine();
    files.writeLine(std::string(700, 'n'));
    files.writeLine(name);
    files.closeAllFiles();
  }
  files.writeAppends();
}

// A dry run plans with a run's own steps: the journal it lists is the one a run writes, byte
// for byte (the append points, the bytes they overwrite and the lengths to come), and the
// bytes it lists for each file are those a run appends there.
TEST(DryRunChanges, PlanTheJournalAndTheBytesOfARun) {
  TempDirectory dir;
  const std::string plain = "OLD PLAIN\r\n\x1a";
  const std::string ansi = "OLD ANSI" + std::string("\x1a", 1) + testing::sauceComments({"art"}) +
                           testing::sauceRecord(8, 1, 1);
  writeFile(dir / "TALMOR.ASC", plain);
  writeFile(dir / "TALMOR.ANS", ansi);
  PlannedChanges plan;
  {
    DirectoryNames names(realSystemCalls());
    DryRunChanges changes(names, plan);
    LookingHolds holds(names, plan);
    TextFiles dry(names, changes, holds, dir.path());
    appendTo(dry);
    dry.keepAppends();
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"TALMOR.ANS", "TALMOR.ASC"}));
  EXPECT_EQ(readFile(dir / "TALMOR.ASC"), plain);
  EXPECT_EQ(readFile(dir / "TALMOR.ANS"), ansi);

  {
    TextFiles run(realSystemCalls(), dir.path());
    appendTo(run);
  }  // and let go, its journal left in place
  EXPECT_EQ(plan.journal, readFile(dir / rollbackJournalName));
  EXPECT_EQ(plan.created, std::vector<std::string>{dir / "TALMOR.NEW"});
  ASSERT_EQ(plan.appends.size(), 3u);
  for (const PlannedAppend& append : plan.appends) {
    SCOPED_TRACE(append.path);
    EXPECT_EQ(readFile(append.path).substr(static_cast<std::size_t>(append.start),
                                           append.bytes.size()),
              append.bytes);
  }
  EXPECT_EQ(plan.appends[1].bytes, "\r\n" + std::string(700, 'n') + "\r\nTALMOR.ANS\r\n");
}

}  // namespace
}  // namespace talmor
