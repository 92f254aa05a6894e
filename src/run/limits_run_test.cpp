// Runs past the limits of a 32-bit system: a bulletin larger than 4 GiB, and dates after
// January 2038, when a 32-bit time_t runs out. Every build has a 64-bit file offset and time_t.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "files/birth_time.h"
#include "files/directory_names.h"
#include "support/record_token.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

static_assert(sizeof(off_t) == 8, "file offsets are 64 bits wide");
static_assert(sizeof(std::time_t) == 8, "time_t is 64 bits wide");

const std::string entry = std::string(24, ' ') + "03/93  ANNA MARIA DE LA.CRUZ  875\r\n";

// The plain bulletin: a header, a hole that takes it past 4 GiB, and a last line.
constexpr off_t sparseLength = (off_t{4} << 30) + 4096;
const std::string header = "OLD HEADER\r\n";
const std::string lastLine = "LAST LINE\r\n";

void writeSparseBulletin(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
  const off_t lineAt = sparseLength - static_cast<off_t>(lastLine.size());
  ASSERT_EQ(::pwrite(fd, lastLine.data(), lastLine.size(), lineAt),
            static_cast<ssize_t>(lastLine.size()));
  ASSERT_EQ(::close(fd), 0);
}

// `count` bytes of the file at `path` from `offset`.
std::string bytesAt(const std::string& path, off_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(cannot open)";
  const ssize_t got = ::pread(fd, bytes.data(), count, offset);
  ::close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

off_t sizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(LargeBulletin, ASparseBulletinPast4GiBIsAppendedToAtItsEnd) {
  RunHarness door;
  door.writeExampleDoor();
  writeSparseBulletin(door.file("TALMOR.ASC"));
  writeFile(door.file("TALMOR.ANS"), "OLD ANSI\r\n");

  const auto dry = door.runCommand({"-n", "MARPLEX", "DOOR.CFG"}, "04-01-1993");
  EXPECT_EQ(dry.status, 0);
  EXPECT_NE(dry.console.find("Append to TALMOR.ASC (4294971392 bytes now; at its end):"),
            std::string::npos)
      << dry.console;
  EXPECT_EQ(sizeOf(door.file("TALMOR.ASC")), sparseLength);

  const auto run = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, testing::completeRunConsole());
  EXPECT_EQ(run.reasons, "");
  const std::string plain = door.file("TALMOR.ASC");
  EXPECT_EQ(sizeOf(plain), sparseLength + static_cast<off_t>(entry.size()));
  EXPECT_EQ(bytesAt(plain, 0, header.size()), header);
  EXPECT_EQ(bytesAt(plain, sparseLength - static_cast<off_t>(lastLine.size()),
                    lastLine.size() + entry.size() + 1),
            lastLine + entry);
  EXPECT_EQ(readFile(door.file("TALMOR.ANS")),
            "OLD ANSI\r\n" + std::string(25, ' ') +
                "\x1b[1;33m03/93  \x1b[1;36mANNA MARIA DE LA.CRUZ  \x1b[1;37m875\r\n");

  // The month is entered once, however far into the file its entry is.
  door.writeExampleDoor();
  const auto again = door.run("MARPLEX DOOR.CFG", "04-01-1993");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(sizeOf(plain), sparseLength + static_cast<off_t>(entry.size()));
  EXPECT_EQ(again.reasons,
            "talmor: TALMOR.ASC already ends with the entry for 03/93: left as it is\n"
            "talmor: TALMOR.ANS already ends with the entry for 03/93: left as it is\n");
}

// Runs on the first of months after 2038: the entry names the month that ended.
TEST(LateDates, RunsOnTheFirstAfter2038EnterTheMonthThatEnded) {
  const struct {
    const char* date;
    const char* period;
    const char* record;
  } cases[] = {{"02-01-2038", "01/38", "MARPLEX 2038-01 handled TOKEN\n"},
               {"12-01-2099", "11/99", "MARPLEX 2099-11 handled TOKEN\n"},
               {"01-01-2100", "12/99", "MARPLEX 2099-12 handled TOKEN\n"}};
  for (const auto& day : cases) {
    SCOPED_TRACE(day.date);
    RunHarness door;
    door.writeExampleDoor();
    writeFile(door.file("A.USR"), "user");
    const auto run = door.run("MARPLEX DOOR.CFG", day.date);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console, testing::completeRunConsole());
    EXPECT_EQ(run.reasons, "");
    EXPECT_EQ(door.directory.names(),
              (std::vector<std::string>{".MARPLEX.MONTH", "DOOR.CFG", "TALMOR.ANS", "TALMOR.ASC"}));
    EXPECT_EQ(testing::readRecord(door.file(".MARPLEX.MONTH")), day.record);
    EXPECT_EQ(readFile(door.file("TALMOR.ASC")),
              std::string(32, ' ') + "Harbour Light BBS\r\n" + std::string(27, ' ') +
                  "Marplex Quiz  Hall of Fame\r\n \r\n" + std::string(24, ' ') + day.period +
                  "  ANNA MARIA DE LA.CRUZ  875\r\n");
  }
}

// A score file made today was made before a month of 2038 or 2099 began: a catch-up run then
// enters the month that ended, which takes the start of that month as a 64-bit time.
TEST(LateDates, ACatchUpRunAfter2038FindsTheFirstMissed) {
  {
    RunHarness probe;
    writeFile(probe.file("PROBE"), "");
    DirectoryNames names(realSystemCalls());
    if (fileBirthTime(names, probe.file("PROBE")).kind != BirthTime::Kind::Known)
      GTEST_SKIP() << "the scratch directory's file system keeps no birth time";
  }
  const struct {
    const char* date;
    const char* period;
  } cases[] = {{"02-17-2038", "01/38"}, {"12-17-2099", "11/99"}};
  for (const auto& day : cases) {
    SCOPED_TRACE(day.date);
    RunHarness door;
    door.writeExampleDoor();
    const auto run = door.runCommand({"--catch-up", "MARPLEX", "DOOR.CFG"}, day.date);
    EXPECT_EQ(run.status, 0);
    std::string expected = testing::completeRunConsole();
    const std::string dateLine = ">> Check for 1st of the month\r\n";
    expected.insert(expected.find(dateLine) + dateLine.size(),
                    std::string(">> Catching up the missed 1st: ") + day.period + "\r\n");
    EXPECT_EQ(run.console, expected);
    EXPECT_EQ(run.reasons, "");
    EXPECT_NE(readFile(door.file("TALMOR.ASC"))
                  .find(std::string(day.period) + "  ANNA MARIA DE LA.CRUZ  875\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace talmor
