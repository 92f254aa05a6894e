// One complete monthly run, repeated with each of its system calls failing in turn: whatever
// fails, the bulletins are either untouched or hold exactly the month's entry, and no data file
// goes while a bulletin lacks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>

#include "files/journal/rollback_journal.h"
#include "support/faulty_system_calls.h"
#include "support/run_harness.h"
#include "support/sauce_bytes.h"

namespace talmor {
namespace {

using testing::Call;
using testing::DoorScenario;
using testing::FaultySystemCalls;
using testing::RunHarness;
using testing::Snapshot;
using testing::writeFile;

const std::vector<std::string> dataFiles{"A.USR", "b.usr", "MARPLEX.SCO", "ZENDAL.SCO",
                                         "A.INX", "B.INX", "A.SAV",       "b.Sav"};
const char* const patternOrder[] = {".USR", ".SCO", ".INX", ".SAV"};

std::string extensionOf(const std::string& name) {
  std::string extension = name.substr(name.rfind('.'));
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

// The errnos a call is failed with; 0 stands for a count cut short.
std::vector<int> faultsFor(Call call) {
  switch (call) {
    case Call::Open:
      return {EACCES, EMFILE, EIO, EAGAIN};
    case Call::Read:
    case Call::Pread:
      return {EIO, 0};
    case Call::Pwrite:
    case Call::Write:
      return {ENOSPC, EIO, 0};
    case Call::Fsync:
      return {EIO, ENOSPC};
    case Call::Unlink:
      return {EACCES, EBUSY};
    case Call::Rename:
      return {EACCES, EIO};
    case Call::Stat:
    case Call::Lstat:
    case Call::List:
    case Call::Chdir:
    case Call::Statx:
    case Call::Owner:
    case Call::Readlink:
    case Call::OpenDirectory:
      return {EACCES, EIO};
    case Call::Account:
      return {EIO, ENOMEM};
    case Call::Xattr:
      return {EIO, ENOMEM};
    case Call::LockDevice:
      return {ENOENT, ENOSYS};
    case Call::SetGroups:
    case Call::SetGid:
    case Call::SetUid:
      return {EPERM, EAGAIN};
    case Call::Capabilities:
      return {EPERM};
    case Call::Flock:
      return {EWOULDBLOCK, EIO, ENOLCK};
    case Call::Fcntl:
      return {EAGAIN, EIO, EINVAL};
    case Call::Fstat:
    case Call::Ftruncate:
    case Call::Close:
    case Call::Statfs:
      return {EIO};
  }
  return {EIO};
}

// The step a failure report must name, by the last progress line before it.
std::string expectedStep(const std::string& console) {
  if (console.find(">> Writing Hall of Fame bulletins") != std::string::npos) {
    return " in line 150 of module TALMOR   at ";
  }
  if (console.find(">> Extracting this month's HiScore") != std::string::npos) {
    return " in line 211 of module TALMOR   at ";
  }
  return " in module TALMOR   at ";
}

// What one faulty run may leave: reported with every file as it was, ended quietly with
// nothing changed, or both bulletins with exactly the new entry and the data files going
// pattern by pattern.
void expectSoundEnd(const testing::RunResult& result, const FaultySystemCalls& calls,
                    const Snapshot& now, const Snapshot& before, const Snapshot& after,
                    const Snapshot& afterProbeFault) {
  if (result.status == 255) {
    EXPECT_NE(result.console.find(expectedStep(result.console)), std::string::npos)
        << result.console;
    // Standard error names what failed, or the door directory a root run refused.
    EXPECT_TRUE(result.reasons.find("talmor: cannot ") != std::string::npos ||
                result.reasons.find("talmor: refused to run as root in ") != std::string::npos)
        << result.reasons << result.console;
    EXPECT_EQ(now, before);
    return;
  }
  ASSERT_EQ(result.status, 0);
  if (now == before) return;  // ended quietly before the bulletins

  // Both bulletins hold the month's entry (with their headers when new) ...
  const bool probeFault = now.at("TALMOR.ASC") == afterProbeFault.at("TALMOR.ASC");
  const Snapshot& expected = probeFault ? afterProbeFault : after;
  EXPECT_EQ(now.at("TALMOR.ASC"), expected.at("TALMOR.ASC"));
  EXPECT_EQ(now.at("TALMOR.ANS"), expected.at("TALMOR.ANS"));
  // ... every other file but the data files is as it was ...
  for (const auto& [name, bytes] : before) {
    if (name == "TALMOR.ASC" || name == "TALMOR.ANS") continue;
    const bool isData = std::find(dataFiles.begin(), dataFiles.end(), name) != dataFiles.end();
    if (now.count(name) != 0) {
      EXPECT_EQ(now.at(name), bytes) << name;
    } else {
      EXPECT_TRUE(isData) << name << " was removed";
    }
  }
  // ... and the data files went pattern by pattern, each pattern's in byte order.
  std::vector<std::pair<int, std::string>> unlinked;
  for (std::size_t i = 0; i < calls.calls.size(); ++i) {
    // Data files go by their names in the open directory; the journal by its name there, or
    // by its path when the directory could not be opened; a hidden file (the journal, or the
    // record of the month's half-made copy) is never a data file.
    const std::string name = calls.paths[i].substr(calls.paths[i].rfind('/') + 1);
    if (calls.calls[i] != Call::Unlink || name == rollbackJournalName || name.starts_with('.')) {
      continue;
    }
    const auto order =
        std::find(std::begin(patternOrder), std::end(patternOrder), extensionOf(name)) -
        std::begin(patternOrder);
    unlinked.emplace_back(static_cast<int>(order), name);
  }
  EXPECT_TRUE(std::is_sorted(unlinked.begin(), unlinked.end()));
  for (const std::string& name : dataFiles) {
    if (now.count(name) == 0) {
      EXPECT_NE(std::find_if(unlinked.begin(), unlinked.end(),
                             [&](const auto& entry) { return entry.second == name; }),
                unlinked.end())
          << name;
    }
  }
}

TEST(FaultInjection, NoFaultLosesOrHalfWritesABulletin) {
  std::size_t faultPoints = 0;
  std::size_t dataFilesLeft = 0;
  for (const DoorScenario& scenario : testing::doorScenarios()) {
    SCOPED_TRACE(scenario.what);
    // What a clean run does and leaves; and what it leaves when the probe cannot look at the
    // plain bulletin, which then counts as there and gets no header.
    RunHarness clean;
    writeDoorScenario(clean, scenario, dataFiles);
    const Snapshot before = clean.snapshot();
    FaultySystemCalls cleanCalls;
    ASSERT_EQ(clean.run("MARPLEX DOOR.CFG", "04-01-1993", cleanCalls).status, 0);
    const Snapshot after = clean.snapshot();
    // A probe that fails on the plain bulletin takes it for one that is there, missing or
    // not: the first of its calls on the name whose failure shows that gives the snapshot.
    Snapshot afterProbeFault = after;
    for (std::size_t i = 0; i < cleanCalls.calls.size(); ++i) {
      if (cleanCalls.paths[i] != "TALMOR.ASC") continue;
      RunHarness probed;
      writeDoorScenario(probed, scenario, dataFiles);
      FaultySystemCalls probeCalls;
      probeCalls.failCall(i + 1, EACCES);
      if (probed.run("MARPLEX DOOR.CFG", "04-01-1993", probeCalls).status != 0) continue;
      if (probed.snapshot() != after) {
        afterProbeFault = probed.snapshot();
        break;
      }
    }

    for (std::size_t number = 1; number <= cleanCalls.calls.size(); ++number) {
      const Call call = cleanCalls.calls[number - 1];
      for (const int error : faultsFor(call)) {
        if (error == 0 && !testing::hasCount(call)) continue;
        SCOPED_TRACE("call " + std::to_string(number) + " " + testing::callName(call) + " " +
                     cleanCalls.paths[number - 1] + " errno " + std::to_string(error));
        ++faultPoints;
        RunHarness door;
        writeDoorScenario(door, scenario, dataFiles);
        FaultySystemCalls calls;
        calls.failCall(number, error);
        const auto result = door.run("MARPLEX DOOR.CFG", "04-01-1993", calls);
        const Snapshot now = door.snapshot();

        expectSoundEnd(result, calls, now, before, after, afterProbeFault);

        // Run again as usual: the door ends as one clean run leaves it, or, when the faulty run
        // took the plain bulletin for new, as such a run leaves it. When the faulty run had
        // deleted the score file, the data files it had not reached yet stay.
        ASSERT_EQ(door.run("MARPLEX DOOR.CFG", "04-01-1993").status, 0);
        const bool probeFault = now.count("TALMOR.ASC") != 0 && after != afterProbeFault &&
                                now.at("TALMOR.ASC") == afterProbeFault.at("TALMOR.ASC");
        if (testing::dataFilesLeftOver(door.snapshot(), probeFault ? afterProbeFault : after,
                                       before, dataFiles)) {
          ++dataFilesLeft;
        }
      }
    }
  }
  std::printf("fault points tried: %zu, %zu of them after the score file went\n", faultPoints,
              dataFilesLeft);
  EXPECT_GT(faultPoints, 100u);
}

}  // namespace
}  // namespace talmor
