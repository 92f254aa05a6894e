#include <gtest/gtest.h>
#include <unistd.h>

#include "files/journal/rollback_journal.h"
#include "files/recovery/journal_recovery.h"
#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/rollback_journal_fixture.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::JournalRecovery;
using testing::readFile;
using testing::writeFile;

TEST_F(JournalRecovery, ABulletinLinkedInIsPutBackThroughItsLink) {
  testing::makeDirectory(dir / "board");
  writeFile(dir / "board/HALL.ASC", "OLD\r\n");
  ASSERT_EQ(::symlink("board/HALL.ASC", (dir / "TALMOR.ASC").c_str()), 0);
  {
    TextFiles run(realSystemCalls(), dir.path());
    run.beginAppendJournal({"TALMOR.ASC"});
    run.openForAppending("TALMOR.ASC");
    run.writeLine("HALF");
    run.writeAppends();  // the run stops before the journal goes
  }
  ASSERT_EQ(readFile(dir / "board/HALL.ASC"), "OLD\r\nHALF\r\n");
  TextFiles next(realSystemCalls(), dir.path());
  EXPECT_EQ(recoverAppends(next, bulletins).kind, Recovery::RolledBack);
  EXPECT_EQ(readFile(dir / "board/HALL.ASC"), "OLD\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"TALMOR.ASC", "board"}));
}

}  // namespace
}  // namespace talmor
