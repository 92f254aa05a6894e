// A whole run's calls on the door directory, in a directory of POSIX names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/faulty_system_calls.h"
#include "support/generator_run_fixture.h"
#include "support/run_harness.h"

namespace talmor {
namespace {

using testing::GeneratorRunTest;
using testing::readFile;
using testing::RunHarness;
using testing::writeFile;
using Names = std::vector<std::string>;

// A run reads the door directory at most once: its names answer the lookups of names not
// spelt as on disk and give the reset its matches. The probe and the append of the plain
// bulletin share one lookup.
TEST_F(GeneratorRunTest, TheDoorDirectoryIsReadOncePerRun) {
  const struct {
    const char* what;
    const char* config;
    const char* plain;
    // The probe's lstat and open and the append's, after one lookup by lstat or not: each a
    // call on the name in the door directory.
    long plainNameCalls;
  } cases[] = {{"names as spelt", "DOOR.CFG", "TALMOR.ASC", 5},
               {"names in lower case", "door.cfg", "talmor.asc", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness fresh;
    fresh.writeExampleDoor();
    testing::renameFile(fresh.file("DOOR.CFG"), fresh.file(c.config));
    writeFile(fresh.file(c.plain), "OLD\r\n");
    for (const char* name : {"A.USR", "B.INX", "NOTES.TXT"}) writeFile(fresh.file(name), "");
    testing::FaultySystemCalls calls;
    const auto result = fresh.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, testing::completeRunConsole());
    Names left{".MARPLEX.MONTH", c.config, "NOTES.TXT", "TALMOR.ANS", c.plain};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(fresh.directory.names(), left);
    EXPECT_EQ(readFile(fresh.file(c.plain)).substr(0, 5), "OLD\r\n");
    EXPECT_EQ(std::count(calls.calls.begin(), calls.calls.end(), testing::Call::List), 1);
    EXPECT_EQ(std::count(calls.paths.begin(), calls.paths.end(), c.plain), c.plainNameCalls);
  }
}

}  // namespace
}  // namespace talmor
