#include "support/catch_up_run_fixture.h"

#include <cstdio>

#include "base/system_clock.h"
#include "files/paths/birth_time.h"
#include "files/paths/directory_names.h"

namespace talmor::testing {

std::string thisMonthOn(const char* day) {
  std::string date = SystemClock().dateText();
  return date.replace(3, 2, day);
}

std::string nextMonthOn(const char* day) {
  const std::string today = SystemClock().dateText();
  int month = std::stoi(today.substr(0, 2)) + 1;
  int year = std::stoi(today.substr(6, 4));
  if (month == 13) {
    month = 1;
    ++year;
  }
  char date[48];
  std::snprintf(date, sizeof date, "%02d-%s-%04d", month, day, year);
  return date;
}

std::string thisMonthRecorded() {
  const std::string today = SystemClock().dateText();
  return today.substr(6, 4) + "-" + today.substr(0, 2);
}
std::string thisMonthShown() {
  const std::string today = SystemClock().dateText();
  return today.substr(0, 2) + "/" + today.substr(8, 2);
}
std::string lastMonthRecorded() {
  const std::string today = SystemClock().dateText();
  int month = std::stoi(today.substr(0, 2)) - 1;
  int year = std::stoi(today.substr(6, 4));
  if (month == 0) {
    month = 12;
    --year;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d", year, month);
  return text;
}

bool birthTimesKept() {
  RunHarness probe;
  writeFile(probe.file("PROBE"), "");
  DirectoryNames names(realSystemCalls());
  return fileBirthTime(names, probe.file("PROBE")).kind == BirthTime::Kind::Known;
}

void CatchUpRun::SetUp() {
  door.writeExampleDoor();
  writeFile(door.file("A.USR"), "user");
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
}

void CatchUpRunWithBirthTimes::SetUp() {
  ASSERT_TRUE(birthTimesKept()) << noBirthTimes;
  CatchUpRun::SetUp();
}

std::vector<std::string> CatchUpRun::untouched() const {
  return {"A.USR", "DOOR.CFG", "MARPLEX.SCO", "TALMOR.ASC"};
}

}  // namespace talmor::testing
