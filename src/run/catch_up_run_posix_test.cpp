// Catching up past a record of the month that cannot be trusted: its mode and its owner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/catch_up_run_fixture.h"
#include "support/record_token.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::CatchUpRunWithBirthTimes;
using testing::nextMonthOn;
using testing::readFile;
using testing::RunHarness;
using testing::thisMonthRecorded;
using testing::thisMonthShown;
using testing::writeFile;

struct UntrustedRecord {
  const char* what;
  std::string bytes;
  unsigned mode;
  bool foreign;  // given to another user
  std::string why;
};

// A record that is not the run's own, or is torn, counts as none, with a reason line: the
// month is caught up as without a record.
void expectCountedAsNone(const UntrustedRecord& c) {
  SCOPED_TRACE(c.what);
  RunHarness fresh;
  fresh.writeExampleDoor();
  writeFile(fresh.file("A.USR"), "user");
  writeFile(fresh.file(".MARPLEX.MONTH"), c.bytes);
  testing::setMode(fresh.file(".MARPLEX.MONTH"), c.mode);
  if (c.foreign) {
    ASSERT_EQ(::chown(fresh.file(".MARPLEX.MONTH").c_str(), 65534, 65534), 0);
  }
  const auto late = fresh.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, nextMonthOn("05"));
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.reasons, "talmor: the record .MARPLEX.MONTH in " + fresh.directory.path() +
                              " counts as none: " + c.why + "\n");
  EXPECT_NE(late.console.find(">> Catching up the missed 1st: " + thisMonthShown()),
            std::string::npos);
  EXPECT_EQ(fresh.directory.names(),
            (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
  // The run's own record has replaced it.
  EXPECT_EQ(testing::readRecord(fresh.file(".MARPLEX.MONTH")),
            "MARPLEX " + thisMonthRecorded() + " handled TOKEN\n");
}

TEST_F(CatchUpRunWithBirthTimes, ARecordThatCannotBeTrustedCountsAsNone) {
  const UntrustedRecord cases[] = {
      {"torn", "MARPLEX " + thisMonthRecorded().substr(0, 5), 0644, false,
       "it is torn or holds no month of MARPLEX"},
      {"writable by others", "MARPLEX " + thisMonthRecorded() + "\n", 0666, false,
       "it is writable by group or others"},
  };
  for (const auto& c : cases) expectCountedAsNone(c);
}

// Giving the record to another user needs root.
class CatchUpRunWithBirthTimesAsRoot : public CatchUpRunWithBirthTimes {};

TEST_F(CatchUpRunWithBirthTimesAsRoot, AnotherUsersRecordCountsAsNone) {
  ASSERT_EQ(::geteuid(), 0u) << "giving a file to another user needs root";
  expectCountedAsNone({"another user's", "MARPLEX " + thisMonthRecorded() + "\n", 0644, true,
                       "it belongs to user 65534, neither this run's user nor root"});
}

}  // namespace
}  // namespace talmor
