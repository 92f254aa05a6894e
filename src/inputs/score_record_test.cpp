#include "inputs/score_record.h"

#include <gtest/gtest.h>

#include "base/failure_policy.h"
#include "files/text/text_files.h"
#include "host/system_calls.h"
#include "support/failures.h"
#include "support/temp_directory.h"

namespace talmor {
namespace {

using testing::writeFile;

class ScoreRecordTest : public ::testing::Test {
 protected:
  testing::TempDirectory dir;
  TextFiles files{realSystemCalls(), dir.path()};
  FailurePolicy policy;
};

enum class Outcome { Record, QuietEnd, Reported };

TEST_F(ScoreRecordTest, TheFirstLineNamesTheChampionOrThereIsNone) {
  const struct {
    std::string bytes;
    Outcome outcome;
    std::string name, score;
  } cases[] = {
      {"Harriet Vane,975,19\r\n", Outcome::Record, "HARRIET VANE", "975"},
      {"zoe,980\r\n", Outcome::Record, "ZOE", "980"},
      {"Kim,12k pts", Outcome::Record, "KIM", "12K PTS"},
      {"Ann Lee , 5 ,x\r\n", Outcome::Record, "ANN LEE ", " 5 "},
      {"BOB,\r\n", Outcome::Record, "BOB", ""},
      {"ALICE,,77\r\n", Outcome::Record, "ALICE", ""},
      {"\xe9lodie,1\r\n", Outcome::QuietEnd, "", ""},
      {"Z\xe9,1\r\n", Outcome::Record, "Z\xe9", "1"},
      {"JOHN,100\nMARY,90\n", Outcome::Record, "JOHN", "100"},
      {"A,1\r\nB,2\r\n", Outcome::Record, "A", "1"},
      {"9 Lives,100\r\n", Outcome::QuietEnd, "", ""},
      {" Joe,100\r\n", Outcome::QuietEnd, "", ""},
      {"[Admin],50\r\n", Outcome::QuietEnd, "", ""},
      {"@home,50\r\n", Outcome::QuietEnd, "", ""},
      {"\r\nVALID,100\r\n", Outcome::QuietEnd, "", ""},
      {"", Outcome::QuietEnd, "", ""},
      {"\x1a"
       "VALID,100\r\n",
       Outcome::QuietEnd, "", ""},
      {"JOE 500\r\n", Outcome::Reported, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    writeFile(dir / "MARPLEX.SCO", c.bytes);
    FailurePolicy fresh;
    try {
      const ScoreRecord record = readScoreRecord(files, fresh, "MARPLEX");
      ASSERT_EQ(c.outcome, Outcome::Record);
      EXPECT_EQ(record.name, c.name);
      EXPECT_EQ(record.score, c.score);
      EXPECT_EQ(fresh.currentStep(), step::Bulletins);
    } catch (const RunEnd&) {
      EXPECT_EQ(c.outcome, Outcome::QuietEnd);
      EXPECT_EQ(fresh.kindAtCurrentStep(), ErrorTrapKind::Report);
    } catch (const RunError& error) {
      EXPECT_EQ(c.outcome, Outcome::Reported);
      EXPECT_EQ(error.number, failure::IllegalFunctionCall);
      EXPECT_EQ(fresh.currentStep(), step::ScoreFileOpen);
      EXPECT_EQ(fresh.kindAtCurrentStep(), ErrorTrapKind::Report);
    }
    files.closeAllFiles();
  }
}

TEST_F(ScoreRecordTest, AScoreFileThatCannotBeOpenedEndsTheRunQuietly) {
  const auto failure = testing::failureOf([&] { readScoreRecord(files, policy, "MARPLEX"); });
  EXPECT_EQ(failure, failure::FileNotFound);
  // The trap of the open is still in force, so the driver ends the run without a message.
  EXPECT_EQ(policy.currentStep(), step::ScoreFileOpen);
  EXPECT_EQ(policy.kindAtCurrentStep(), ErrorTrapKind::EndQuietly);
}

TEST_F(ScoreRecordTest, TheScoreFileIsFoundWithoutRegardToCase) {
  writeFile(dir / "zendal.sco", "Zed,42\r\n");
  const ScoreRecord record = readScoreRecord(files, policy, "ZENDAL");
  EXPECT_EQ(record.name, "ZED");
  EXPECT_EQ(record.score, "42");
}

}  // namespace
}  // namespace talmor
