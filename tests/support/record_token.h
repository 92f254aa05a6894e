// The record of the month as the tests compare it: its token, new at each write, masked, so
// that two runs that record the same month leave the same bytes.
#pragma once

#include <string>

namespace talmor::testing {

// `bytes` with the sixteen hex digits of a record's token (after "handled " or "pending ",
// before the line end) as "TOKEN"; any other bytes as they are.
std::string maskedRecordToken(const std::string& bytes);

// Whether the directory entry `name` is a record of the month (".MARPLEX.MONTH").
bool isMonthRecordName(const std::string& name);

// The record file at `path`, its token masked.
std::string readRecord(const std::string& path);

}  // namespace talmor::testing
