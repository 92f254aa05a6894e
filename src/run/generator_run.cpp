#include "run/generator_run.h"

#include <chrono>
#include <new>
#include <string>

#include "bulletins/ansi_bulletin.h"
#include "bulletins/line_layout.h"
#include "bulletins/plain_bulletin.h"
#include "files/directory_lock.h"
#include "files/directory_names.h"
#include "files/text_files.h"
#include "inputs/bulletin_period.h"
#include "inputs/door_config.h"
#include "inputs/score_record.h"
#include "reset/data_file_removal.h"
#include "run/console.h"
#include "run/failure_policy.h"
#include "run/game_table.h"
#include "run/run_arguments.h"

namespace talmor {

namespace {

struct RunState {
  std::string_view commandTail;
  const Host& host;
  Console& console;
  const Clock& clock;
  DirectoryNames& names;
  const std::string& currentDirectory;
  TextFiles& files;
  FailurePolicy& policy;
  DirectoryLock& lock;

  ControlTexts controls{};
  GameTable games{};
  GameEntry game{};
  RunArguments arguments{};
  DoorConfig config{};
  BulletinPeriod period{};
  bool plainBulletinExists = false;
  ScoreRecord record{};
  BulletinHeader header{};
};

void showBanner(Console& console) {
  clearScreen(console);
  for (const char* line : {"B r e v a n e   D o o r   S o f t w a r e",
                           "HALL of FAME Bulletin Generator", "v1.6     09/02/93"}) {
    writeConsoleLine(console, centerLine(line, CenterRounding::Floor));
  }
  writeConsoleLine(console, "");
}

void startRun(RunState& run) {
  run.controls = makeControlTexts();
  run.games = makeGameTable();
  showBanner(run.console);
}

void selectGame(RunState& run) {
  const auto arguments = parseRunArguments(normaliseCommandTail(run.commandTail));
  const auto game = arguments ? findGame(run.games, arguments->gameCode) : std::nullopt;
  if (!game) {
    writeConsoleLine(run.console, "  INVALID COMMAND LINE PARAMETER DETECTED");
    writeConsoleLine(run.console, "");
    writeConsoleLine(run.console, "Please Check Documentation for VALID Entries");
    soundBell(run.console);
    endRun();
  }
  run.arguments = *arguments;
  run.game = *game;
}

// Waits for any other run in the door directory to end, and takes back the bulletins' appends
// of one that was killed or cut off before they were made.
void lockDoorDirectory(RunState& run) {
  if (!run.currentDirectory.empty() &&
      run.lock.acquire(run.currentDirectory, run.host.lockWaitLimit, run.host.lockPollPause) ==
          DirectoryLock::Outcome::TimedOut) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.host.lockWaitLimit);
    run.console.writeReason("another run kept this door directory locked for " +
                            std::to_string(seconds.count()) +
                            (seconds.count() == 1 ? " second" : " seconds"));
    raiseRunError(failure::PermissionDenied);
  }
  switch (run.files.recoverAppends({plainBulletinName, ansiBulletinName})) {
    case TextFiles::Recovery::NoJournal:
      break;
    case TextFiles::Recovery::TornJournalRemoved:
      run.console.writeReason(
          "a run was cut off before it changed the bulletins: its unfinished journal " +
          std::string(rollbackJournalName) + " is removed");
      break;
    case TextFiles::Recovery::RolledBack:
      run.console.writeReason(
          "a run was cut off while it wrote the bulletins: they are put back as they were "
          "before it");
      break;
  }
}

struct Stage {
  const char* consoleLine;  // written before the stage runs, when there is one
  void (*run)(RunState&);
};

// The bulletins' appends are one change: from the journal written before the plain bulletin
// to its removal after the ANSI one. A failure in between puts both bulletins back as they
// were (see settleFailure), so a failed month can simply be run again.
constexpr Stage stages[] = {
    {nullptr, startRun},
    {nullptr, selectGame},
    {">> Extract Configuration File Info",
     [](RunState& run) { run.config = readDoorConfig(run.files, run.arguments.configPath); }},
    {nullptr, lockDoorDirectory},
    {">> Check for 1st of the month",
     [](RunState& run) { run.period = checkDateGate(run.clock, run.console); }},
    {nullptr,
     [](RunState& run) { run.plainBulletinExists = probePlainBulletin(run.files, run.policy); }},
    {">> Extracting this month's HiScore",
     [](RunState& run) {
       run.record = readScoreRecord(run.files, run.policy, run.arguments.gameCode);
     }},
    {nullptr, [](RunState& run) { formatPeriodTexts(run.period); }},
    {">> Writing Hall of Fame bulletins",
     [](RunState& run) {
       run.console.holdBreak();  // released when the run ends
       run.files.beginAppendJournal({plainBulletinName, ansiBulletinName});
       run.header = writePlainBulletin(run.console, run.files, run.config.boardName, run.game.title,
                                       run.period, run.record, run.plainBulletinExists);
     }},
    {nullptr,
     [](RunState& run) {
       writeAnsiBulletin(run.console, run.files, run.controls, run.plainBulletinExists, run.header,
                         run.period, run.record);
       run.files.keepAppends();
     }},
    {nullptr,
     [](RunState& run) {
       removeDataFiles(run.console, run.names, run.currentDirectory, run.policy);
     }},
};

void closeQuietly(TextFiles& files) {
  try {
    files.closeAllFiles();
  } catch (const RunError&) {
    // The run is ending already; the file layer has released the file.
  }
}

int settleFailure(const RunError& error, RunState& run) {
  run.files.undoAppends();
  if (run.policy.kindAtCurrentStep() != ErrorTrapKind::Report) {
    closeQuietly(run.files);
    return 0;
  }
  return reportFailure(run.console, error, run.policy.currentStep(), [&] {
    closeQuietly(run.files);
    run.lock.release();          // another run need not wait for the operator's key
    run.console.releaseBreak();  // break ends the key wait as usual
  });
}

}  // namespace

int generatorRun(std::string_view commandTail, Host& host) {
  DirectoryNames names(host.system);  // each directory read once, for every stage
  TextFiles files(names, host.currentDirectory);
  FailurePolicy policy;
  DirectoryLock lock(host.system);
  RunState run{.commandTail = commandTail,
               .host = host,
               .console = host.console,
               .clock = host.clock,
               .names = names,
               .currentDirectory = host.currentDirectory,
               .files = files,
               .policy = policy,
               .lock = lock};
  int status = 0;
  try {
    for (const Stage& stage : stages) {
      if (stage.consoleLine != nullptr) writeConsoleLine(host.console, stage.consoleLine);
      stage.run(run);
    }
  } catch (const RunEnd&) {
    closeQuietly(files);
  } catch (const RunError& error) {
    status = settleFailure(error, run);
  } catch (const std::bad_alloc&) {
    status = settleFailure(makeRunError(failure::OutOfMemory), run);
  }
  lock.release();
  host.console.releaseBreak();
  return status;
}

}  // namespace talmor
