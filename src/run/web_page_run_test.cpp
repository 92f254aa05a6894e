// The web page (--html) through whole runs: written after the bulletins, brought up to date by
// any run that finds it missing or older, listed by a dry run, and never a cause of failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "support/captured_console.h"
#include "support/faulty_system_calls.h"
#include "support/run_harness.h"
#include "support/temp_directory.h"
#include "support/web_page_door.h"

namespace talmor {
namespace {

using testing::exists;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;

using testing::pageHead;
using testing::pageTail;

// The page of redrawnBulletinAfterMarch.
std::string marchPage() {
  return pageHead +
         "<span class=\"f15 b4\">╔══╗</span>     <span class=\"f1 k\">HALL</span>"
         "<span class=\"f0 b1\"> OF FAME </span>\n"
         "<span class=\"f2\">║ &lt;&amp;&gt; &quot;&#39;&quot; ║</span>\n"
         "░▒▓█\n"
         "                       <span class=\"f11\">03/93  </span><span class=\"f14\">BOB "
         "&lt;B&gt; "
         "&amp; &quot;AL&quot;.&#39;JO&#39;.╔═╗.éä  </span><span class=\"f15\">875</span>\n" +
         pageTail;
}

const std::string dateGateConsole = testing::bannerBytes() +
                                    ">> Extract Configuration File Info\r\n"
                                    ">> Check for 1st of the month\r\n"
                                    "\r\n    Only runs on 1st of the month !\r\n";

void makeOlder(const std::string& path, const std::string& than) {
  const auto when = std::filesystem::last_write_time(testing::hostPath(than));
  std::filesystem::last_write_time(testing::hostPath(path), when - std::chrono::hours(1));
}

void makeNewer(const std::string& path, const std::string& than) {
  const auto when = std::filesystem::last_write_time(testing::hostPath(than));
  std::filesystem::last_write_time(testing::hostPath(path), when + std::chrono::hours(1));
}

class WebPageRun : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeWebPageDoor(door); }
  testing::RunResult runMarch(std::vector<std::string> options = {"--html"},
                              SystemCalls& system = realSystemCalls()) {
    options.insert(options.end(), {"MARPLEX", "DOOR.CFG"});
    return door.runCommand(options, "04-01-1993", system);
  }
  RunHarness door;
};

TEST_F(WebPageRun, ACompleteRunWritesThePageOfTheBulletinItChanged) {
  const auto result = runMarch();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, testing::completeRunConsole());
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(readFile(door.file("TALMOR.ANS")), testing::redrawnBulletinAfterMarch);
  EXPECT_EQ(readFile(door.file("TALMOR.HTM")), marchPage());
  EXPECT_FALSE(exists(door.file(".TALMOR.HTM.new")));

  // The same run without the option leaves no page, and the same bulletins.
  RunHarness plain;
  testing::writeWebPageDoor(plain);
  EXPECT_EQ(plain.runCommand({"MARPLEX", "DOOR.CFG"}, "04-01-1993").status, 0);
  EXPECT_FALSE(exists(plain.file("TALMOR.HTM")));
  EXPECT_EQ(readFile(plain.file("TALMOR.ANS")), readFile(door.file("TALMOR.ANS")));
  EXPECT_EQ(readFile(plain.file("TALMOR.ASC")), readFile(door.file("TALMOR.ASC")));
}

TEST_F(WebPageRun, APathGivenIsWrittenThereAndAnOldPageIsReplaced) {
  testing::TempDirectory web;
  testing::makeDirectory(door.file("pages"));
  writeFile(web / "hof.htm", "an old page");
  const auto result = runMarch({"--html=" + (web / "hof.htm")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.reasons, "");
  EXPECT_EQ(readFile(web / "hof.htm"), marchPage());
  EXPECT_EQ(web.names(), std::vector<std::string>{"hof.htm"});
  EXPECT_FALSE(exists(door.file("TALMOR.HTM")));

  // A relative path is taken from the door directory; one whose directory is missing is a
  // reason line, and the run's outcome stays.
  const auto relative =
      door.runCommand({"--html=pages/hof.htm", "MARPLEX", "DOOR.CFG"}, "04-15-1993");
  EXPECT_EQ(relative.status, 0);
  EXPECT_EQ(relative.reasons, "");
  EXPECT_EQ(readFile(door.file("pages/hof.htm")), marchPage());
  const auto missing =
      door.runCommand({"--html=none/hof.htm", "MARPLEX", "DOOR.CFG"}, "04-15-1993");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.console, dateGateConsole);
  EXPECT_EQ(missing.reasons,
            "talmor: cannot write none/hof.htm in " + door.shownDirectory() +
                ": a directory on its path does not exist; the web page may be out of date; "
                "the bulletins and the run's outcome are not affected\n");
}

// A run on another day ends at the date gate, and brings the page up to date first.
TEST_F(WebPageRun, AnyRunWritesAPageThatIsMissingOrOlderThanTheBulletin) {
  ASSERT_EQ(runMarch({}).status, 0);
  const std::string page = door.file("TALMOR.HTM");
  const std::string bulletin = door.file("TALMOR.ANS");
  const struct {
    const char* what;
    void (*before)(const std::string& html, const std::string& ansi);
    bool written;
  } cases[] = {
      {"missing", [](const std::string&, const std::string&) {}, true},
      {"older",
       [](const std::string& html, const std::string& ansi) {
         writeFile(html, "stale");
         makeOlder(html, ansi);
       },
       true},
      {"newer",
       [](const std::string& html, const std::string& ansi) {
         writeFile(html, "kept");
         makeNewer(html, ansi);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (exists(page)) testing::removeFile(page);
    c.before(page, bulletin);
    const std::string before = exists(page) ? readFile(page) : "";
    const auto result = door.runCommand({"--html", "MARPLEX", "DOOR.CFG"}, "04-15-1993");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, dateGateConsole);
    EXPECT_EQ(result.reasons, "");
    EXPECT_EQ(readFile(page), c.written ? marchPage() : before);
    EXPECT_EQ(readFile(bulletin), testing::redrawnBulletinAfterMarch);
  }
  // Without the option no run writes it.
  testing::removeFile(page);
  EXPECT_EQ(door.runCommand({"MARPLEX", "DOOR.CFG"}, "04-15-1993").status, 0);
  EXPECT_FALSE(exists(page));
}

TEST_F(WebPageRun, ADryRunListsThePageAndWritesNothing) {
  const std::string listed = "\r\nRecord the month 1993-03 as handled in .MARPLEX.MONTH.\r\n";
  const auto fresh = runMarch({"-n", "--html"});
  EXPECT_EQ(fresh.status, 0);
  EXPECT_NE(
      fresh.console.find(listed + "Write TALMOR.HTM, the web page of TALMOR.ANS: a new file.\r\n"),
      std::string::npos)
      << fresh.console;
  EXPECT_FALSE(exists(door.file("TALMOR.HTM")));

  writeFile(door.file("TALMOR.HTM"), "old");
  const auto changes = runMarch({"-n", "--html=TALMOR.HTM"});
  EXPECT_NE(changes.console.find(
                listed + "Write TALMOR.HTM, the web page of TALMOR.ANS: TALMOR.ANS changes.\r\n"),
            std::string::npos)
      << changes.console;

  // After the month is in the bulletins, only a page older than TALMOR.ANS is to be written.
  ASSERT_EQ(runMarch({}).status, 0);
  makeOlder(door.file("TALMOR.HTM"), door.file("TALMOR.ANS"));
  const auto older = door.runCommand({"-n", "--html", "MARPLEX", "DOOR.CFG"}, "04-15-1993");
  EXPECT_NE(older.console.find(
                "Write TALMOR.HTM, the web page of TALMOR.ANS: it is older than TALMOR.ANS.\r\n"),
            std::string::npos)
      << older.console;
  makeNewer(door.file("TALMOR.HTM"), door.file("TALMOR.ANS"));
  const auto current = door.runCommand({"-n", "--html", "MARPLEX", "DOOR.CFG"}, "04-15-1993");
  EXPECT_EQ(current.console.find("Write TALMOR.HTM"), std::string::npos) << current.console;
  EXPECT_EQ(readFile(door.file("TALMOR.HTM")), "old");
}

// Each system call of the page's writing made to fail in turn: the run's status, console and
// bulletins are those of a run without the page, and the page is the old one or the new one,
// never a part of either.
TEST_F(WebPageRun, AFailureOfThePageChangesNothingElse) {
  testing::FaultySystemCalls without;
  ASSERT_EQ(runMarch({}, without).status, 0);
  const testing::Snapshot clean = door.snapshot();
  RunHarness counted;
  testing::writeWebPageDoor(counted);
  testing::FaultySystemCalls with;
  ASSERT_EQ(counted.runCommand({"--html", "MARPLEX", "DOOR.CFG"}, "04-01-1993", with).status, 0);
  // The page's calls are the first that the run without it does not make.
  // The paths, with the scratch directory's path, or its name, left out.
  const auto inDoor = [](std::string path, const std::string& directory) {
    const std::string name = directory.substr(directory.rfind('/') + 1);
    if (path.starts_with(directory)) return path.substr(directory.size());
    return path == name ? std::string() : path;
  };
  const auto samePath = [&](std::size_t i) {
    return inDoor(without.paths[i], door.directory.path()) ==
           inDoor(with.paths[i], counted.directory.path());
  };
  std::size_t first = 0;
  while (first < without.calls.size() && without.calls[first] == with.calls[first] &&
         samePath(first)) {
    ++first;
  }
  const std::size_t pageCalls = with.calls.size() - without.calls.size();
  ASSERT_GT(pageCalls, 8u);
  int failed = 0;
  for (std::size_t number = first + 1; number <= first + pageCalls; ++number) {
    for (const int error : {EIO, ENOSPC, EACCES, 0}) {
      SCOPED_TRACE("call " + std::to_string(number) + " " +
                   testing::callName(with.calls[number - 1]) + " errno " + std::to_string(error));
      RunHarness faulted;
      testing::writeWebPageDoor(faulted);
      writeFile(faulted.file("TALMOR.HTM"), "the old page");
      testing::FaultySystemCalls calls;
      calls.failCall(number, error);
      const auto result =
          faulted.runCommand({"--html", "MARPLEX", "DOOR.CFG"}, "04-01-1993", calls);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.console, testing::completeRunConsole());
      testing::Snapshot after = faulted.snapshot();
      const std::string page = after["TALMOR.HTM"];
      after.erase("TALMOR.HTM");
      testing::Snapshot expected = clean;
      expected.erase("TALMOR.HTM");
      EXPECT_EQ(after, expected);
      // A failure is said in one line, even one after the new page was put in place (the
      // directory's sync).
      if (!result.reasons.empty()) {
        EXPECT_NE(result.reasons.find("; the web page may be out of date; the bulletins and "
                                      "the run's outcome are not affected\n"),
                  std::string::npos);
        EXPECT_EQ(std::count(result.reasons.begin(), result.reasons.end(), '\n'), 1);
      }
      if (page == marchPage()) continue;
      EXPECT_EQ(page, "the old page");
      EXPECT_NE(result.reasons, "");
      ++failed;
    }
  }
  EXPECT_GT(failed, 10);
}

}  // namespace
}  // namespace talmor
