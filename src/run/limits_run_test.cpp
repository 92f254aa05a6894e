// Runs past the limits of a 32-bit system: a bulletin larger than 4 GiB, input files of 4 GiB
// with no line end, and dates after January 2038, when a 32-bit time_t runs out. Every build
// has a 64-bit file offset and time_t.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>

#include "base/texts.h"
#include "files/text/text_files.h"
#include "support/catch_up_run_fixture.h"
#include "support/forwarding_system_calls.h"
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

// The real system calls, counting the bytes read from every file of one name.
class ReadCounter final : public testing::ForwardingSystemCalls {
 public:
  explicit ReadCounter(std::string name)
      : ForwardingSystemCalls(realSystemCalls()), name_(std::move(name)) {}
  int open(const std::string& path, unsigned flags, std::uint32_t permissions) override {
    return watch(ForwardingSystemCalls::open(path, flags, permissions), path);
  }
  int openAt(int directory, const std::string& name, unsigned flags,
             std::uint32_t permissions) override {
    return watch(ForwardingSystemCalls::openAt(directory, name, flags, permissions), name);
  }
  std::int64_t read(int fd, void* buffer, std::size_t count) override {
    return counted(fd, ForwardingSystemCalls::read(fd, buffer, count));
  }
  std::int64_t pread(int fd, void* buffer, std::size_t count, FileOffset offset) override {
    return counted(fd, ForwardingSystemCalls::pread(fd, buffer, count, offset));
  }
  int close(int fd) override {
    watched_.erase(fd);
    return ForwardingSystemCalls::close(fd);
  }
  std::uint64_t bytesRead = 0;

 private:
  int watch(int fd, const std::string& path) {
    if (fd >= 0) {
      watched_[fd] = path.size() >= name_.size() &&
                     path.compare(path.size() - name_.size(), name_.size(), name_) == 0;
    }
    return fd;
  }
  std::int64_t counted(int fd, std::int64_t got) {
    if (got > 0 && watched_[fd]) bytesRead += static_cast<std::uint64_t>(got);
    return got;
  }
  std::string name_;
  std::map<int, bool> watched_;
};

// A configuration file or a score file of 4 GiB of bytes 0 (sparse: a hole, no blocks) holds
// no line end: the run reads one line's worth of it and fails as on any line too long.
TEST(LargeInputs, AFileOf4GiBOfBytes0IsReadNoFurtherThanOneLine) {
  const std::string upToScoreFile = testing::bannerBytes() +
                                    ">> Extract Configuration File Info\r\n"
                                    ">> Check for 1st of the month\r\n"
                                    ">> Extracting this month's HiScore\r\n";
  const struct {
    const char* name;
    std::string console;
    std::string reasonFrom;  // the reason line after "talmor: cannot read NAME in DIR"
  } cases[] = {
      {"DOOR.CFG",
       testing::bannerBytes() + ">> Extract Configuration File Info\r\n" +
           "\r\nIllegal function call in module TALMOR   at address ####:####\r\n",
       ": a line is too long to be read\n"},
      {"MARPLEX.SCO",
       upToScoreFile + "\r\nIllegal function call in line 211 of module TALMOR   at address "
                       "####:####\r\n",
       ": a line is too long to be read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness door;
    door.writeExampleDoor();
    const int fd = ::open(door.file(c.name).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ASSERT_EQ(::close(fd), 0);
    ReadCounter counter(c.name);
    const auto run = door.run("MARPLEX DOOR.CFG", "04-01-1993", counter);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(testing::blotAddress(run.console), c.console);
    EXPECT_EQ(run.reasons, "talmor: cannot read " + std::string(c.name) + " in " +
                               door.shownDirectory() + c.reasonFrom);
    EXPECT_GT(counter.bytesRead, 0u);
    EXPECT_LE(counter.bytesRead, longestLine + detail::bufferSize);
    EXPECT_EQ(sizeOf(door.file(c.name)), off_t{4} << 30);
    EXPECT_EQ(door.directory.names(), (std::vector<std::string>{"DOOR.CFG", "MARPLEX.SCO"}));
  }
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
TEST(LateDatesWithBirthTimes, ACatchUpRunAfter2038FindsTheFirstMissed) {
  ASSERT_TRUE(testing::birthTimesKept()) << testing::noBirthTimes;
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
