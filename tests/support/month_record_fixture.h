// The record of the month as another program might have left it, for the record's tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "files/journal/month_record.h"
#include "host/system_calls.h"
#include "support/temp_directory.h"

namespace talmor::testing {

// Writes the record file of MARPLEX with `bytes`, with a mode no umask changes.
inline void plantRecord(const TempDirectory& door, const std::string& bytes, unsigned mode = 0644) {
  writeFile(door / ".MARPLEX.MONTH", bytes);
  setMode(door / ".MARPLEX.MONTH", mode);
}

// A record planted with `bytes` and `mode` that a run reads as none, and why.
struct UntrustedRecord {
  const char* what;
  std::string bytes;
  unsigned mode;
  std::string why;
};

// Plants each record in a door of its own and expects it read as untrusted, for its reason.
inline void expectEachCountsAsNone(std::initializer_list<UntrustedRecord> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory door;
    plantRecord(door, c.bytes, c.mode);
    const MonthRecord record = readMonthRecord(realSystemCalls(), door.path(), "MARPLEX");
    EXPECT_EQ(record.state, MonthRecord::State::Untrusted);
    EXPECT_EQ(record.why, c.why);
  }
}

}  // namespace talmor::testing
