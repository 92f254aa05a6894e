// A scratch door directory with the names of its bulletins, for the tests of journal recovery.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "files/journal/rollback_journal.h"
#include "support/temp_directory.h"

namespace talmor::testing {

// The bulletins a recovery is asked about, and where their journal lies.
class JournalRecovery : public ::testing::Test {
 protected:
  const std::vector<std::string_view> bulletins = {"TALMOR.ASC", "TALMOR.ANS", "TALMOR.NEW"};
  std::string journal() const { return dir / rollbackJournalName; }
  TempDirectory dir;
};

}  // namespace talmor::testing
