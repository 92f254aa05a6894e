#include "run/generator_run.h"

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/console.h"
#include "base/failure_policy.h"
#include "base/visible_bytes.h"
#include "bulletins/ansi_bulletin.h"
#include "bulletins/line_layout.h"
#include "bulletins/plain_bulletin.h"
#include "bulletins/web_page.h"
#include "files/journal/month_record.h"
#include "files/journal/planned_changes.h"
#include "files/journal/replaced_file.h"
#include "files/locks/directory_lock.h"
#include "files/locks/file_holds.h"
#include "files/paths/directory_names.h"
#include "files/paths/door_identity.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/recovery/journal_recovery.h"
#include "files/text/disk_changes.h"
#include "files/text/dry_run_changes.h"
#include "files/text/run_log.h"
#include "files/text/text_files.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"
#include "inputs/bulletin_period.h"
#include "inputs/catch_up.h"
#include "inputs/door_config.h"
#include "inputs/score_record.h"
#include "reset/data_file_removal.h"
#include "run/dry_run.h"
#include "run/game_table.h"
#include "run/logged_console.h"
#include "run/run_arguments.h"

namespace talmor {

namespace {

struct RunState {
  std::string_view commandTail;
  const Host& host;
  const RunOptions& options;
  Console& console;
  const Clock& clock;
  SystemCalls& system;
  DirectoryNames& names;
  const std::string& currentDirectory;  // the text file layer's, which -C changes
  TextFiles& files;
  FailurePolicy& policy;
  DirectoryLock& lock;
  DiskChanges& changes;   // made, or for a dry run only listed
  FileHolds& holds;       // locked, or for a dry run only looked at
  LoggedConsole* logged;  // the console, when the run keeps a log
  RunLog& log;

  std::string givenDirectory{};  // the door directory's path as given, made absolute
  DoorIdentity identity{};
  bool identitySettled = false;  // the run acts as the user it writes with from now on
  bool logOpenTried = false;

  ControlTexts controls{};
  GameTable games{};
  GameEntry game{};
  RunArguments arguments{};
  DoorConfig config{};
  BulletinPeriod period{};
  HandledMonth handled{};  // the month the run reports, as its record of the month names it
  bool plainBulletinExists = false;
  // The record as the date gate read it under the lock, which the bulletins' journal names.
  MonthRecord recordBefore{};
  bool resetPendingMarked = false;
  ScoreRecord record{};
  BulletinHeader header{};
  // The web page: due once the run reaches the date gate; the run changed TALMOR.ANS (its
  // appends are kept; for a dry run, a run would make them).
  bool pageDue = false;
  bool ansiChanged = false;
};

void showBanner(Console& console) {
  clearScreen(console);
  for (const char* line : {"B r e v a n e   D o o r   S o f t w a r e",
                           "HALL of FAME Bulletin Generator", "v1.6     09/02/93"}) {
    writeConsoleLine(console, centerLine(line, CenterRounding::Floor));
  }
  writeConsoleLine(console, "");
}

// The current directory's path with the links the shell went through: the shell's own name
// for it when that names the very same directory, else the one the system gives.
std::string currentDirectoryAsShellNamesIt(const RunState& run) {
  const std::string& shell = run.host.shellDirectory;
  if (shell.empty() || shell.front() != '/' || run.currentDirectory.empty()) {
    return run.currentDirectory;
  }
  FileStatus named;
  FileStatus current;
  const bool same = run.system.stat(shell, true, named) == 0 &&
                    run.system.stat(run.currentDirectory, true, current) == 0 &&
                    named.identity == current.identity;
  return same ? shell : run.currentDirectory;
}

void startRun(RunState& run) {
  run.controls = makeControlTexts();
  run.games = makeGameTable();
  showBanner(run.console);
  run.givenDirectory = currentDirectoryAsShellNamesIt(run);
  if (run.options.directory) {
    const std::string& directory = *run.options.directory;
    run.givenDirectory = !directory.empty() && directory.front() == '/' ? directory
                         : run.givenDirectory.empty()                   ? std::string()
                                                      : pathIn(run.givenDirectory, directory);
    run.files.enterDirectory(directory);
  }
  run.files.openDoorDirectory();
}

// A root run acts as the door directory's owner from here on, or is refused, before anything
// in the directory is opened.
void actAsDoorOwnerOrRefuse(RunState& run) {
  FileStatus opened;
  const bool isOpen = run.names.doorFd() >= 0 && run.system.fstat(run.names.doorFd(), opened) == 0;
  run.identity = actAsDoorOwner(run.system, run.givenDirectory, run.currentDirectory,
                                isOpen ? &opened.identity : nullptr);
  if (run.identity.outcome == DoorIdentity::Outcome::Refused) {
    run.console.writeReason(run.identity.reason);
    raiseRunError(failure::PermissionDenied);
  }
  if (run.identity.outcome == DoorIdentity::Outcome::Switched) {
    run.names.trustUser(run.identity.user);
  }
  run.identitySettled = true;
}

// The log is opened with the rights the run writes with: the door directory's owner's, for a
// root run that switched to them. A relative name is taken from the door directory. A log that
// cannot be opened is said once, and the run goes on without it.
void openLog(RunState& run) {
  if (run.logged == nullptr || run.logOpenTried) return;
  run.logOpenTried = true;
  const std::uint32_t user = run.identity.outcome == DoorIdentity::Outcome::Switched
                                 ? run.identity.user
                                 : run.system.effectiveUser();
  if (const std::string why =
          run.log.open(*run.options.log, run.names.doorFd(), run.currentDirectory, user);
      !why.empty()) {
    run.host.console.writeReason(why);
    return;
  }
  run.logged->startLog(run.log);
}

// A run that ended before its identity was settled: one that is not root writes the log as
// itself; a root run, which writes only as the door directory's owner, does not.
void openLogAtTheEnd(RunState& run) {
  if (run.logged == nullptr || run.logOpenTried) return;
  if (run.identitySettled || run.system.effectiveUser() != 0) {
    openLog(run);
    return;
  }
  run.logOpenTried = true;
  run.host.console.writeReason(
      "the log is not written: a run as root writes it as the door directory's owner, and "
      "this run ended before it knew whose rights to act with");
}

// Why the command line is invalid, for standard error.
std::string invalidCommandLineReason(const std::string& tail,
                                     const std::optional<RunArguments>& arguments) {
  std::string why;
  if (tail.empty()) {
    why = "no game given";
  } else if (!arguments) {
    why = "expected a game and a configuration file, at least 10 characters together";
  } else {
    why = "unknown game '" + visibleBytes(arguments->gameCode) + "'";
  }
  return "invalid command line: " + why +
         "; usage: talmor [OPTION]... GAME CONFIG (GAME is MARPLEX or ZENDAL), see 'talmor "
         "--help'";
}

void selectGame(RunState& run) {
  const std::string tail = normaliseCommandTail(run.commandTail);
  const auto arguments = parseRunArguments(tail);
  const auto game = arguments ? findGame(run.games, arguments->gameCode) : std::nullopt;
  if (!game) {
    writeConsoleLine(run.console, "  INVALID COMMAND LINE PARAMETER DETECTED");
    writeConsoleLine(run.console, "");
    writeConsoleLine(run.console, "Please Check Documentation for VALID Entries");
    soundBell(run.console);
    endRun(invalidCommandLineReason(tail, arguments));
  }
  run.arguments = *arguments;
  run.game = *game;
  if (run.logged != nullptr) run.logged->setGame(run.game.code);
}

// Waits for any other run in the door directory to end. A dry run shares the lock with other
// dry runs, so that it never looks at a directory a run is changing.
void lockDoorDirectory(RunState& run) {
  if (run.names.doorFd() < 0) return;
  const DirectoryLock::Outcome outcome = run.holds.lockDirectory(
      run.lock, run.names.doorFd(), run.host.lockWaitLimit, run.host.lockPollPause);
  if (!run.lock.note().empty()) run.console.writeReason(run.lock.note());
  if (outcome == DirectoryLock::Outcome::TimedOut) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.host.lockWaitLimit);
    const std::string where =
        run.currentDirectory.empty()
            ? std::string("the current directory")
            : "the door directory " + visibleBytes(shownPath(run.currentDirectory));
    run.console.writeReason("another run kept " + where + " locked for " +
                            std::to_string(seconds.count()) +
                            (seconds.count() == 1 ? " second" : " seconds"));
    raiseRunError(failure::PermissionDenied);
  }
}

// Takes back the bulletins' appends of a run that was killed or cut off before they were
// made. A dry run leaves the journal for a run to act on, and plans from what that run puts
// back; a journal a run would not touch, or could not take back now, fails it as it fails
// the run.
void recoverJournal(RunState& run) {
  const bool planned = run.changes.planned();
  RecoveryOutcome recovery;
  try {
    recovery = recoverAppends(run.files, {plainBulletinName, ansiBulletinName});
  } catch (const RunError& error) {
    if (const std::string why = unreadableJournalReason(error, planned); !why.empty()) {
      run.console.writeReason(why);
    }
    throw;
  }
  if (const std::string why = recoveryReason(recovery, run.currentDirectory, planned);
      !why.empty()) {
    run.console.writeReason(why);
  }
  if (recovery.kind == Recovery::ForeignJournal) raiseRunError(failure::PermissionDenied);
  if (recovery.kind == Recovery::Refused) throw *recovery.failure;
}

// The period as the bulletins show it, "11/26", for a console line.
std::string shownPeriod(BulletinPeriod period) {
  formatPeriodTexts(period);
  return periodText(period);
}

// Whether a catch-up run finds the month that ended handled already: its record says so, or,
// where there is no record at all (a door directory from before records), the plain
// bulletin's last entry is for that month.
bool monthHandledAlready(RunState& run, const MonthRecord& record, const std::string& date) {
  const RecordedMonth recorded =
      checkRecordedMonth(record, run.currentDirectory, run.arguments.gameCode, date);
  if (!recorded.reason.empty()) run.console.writeReason(recorded.reason);
  if (recorded.handled) return true;
  if (record.state != MonthRecord::State::Missing) return false;
  BulletinPeriod period = run.period;
  formatPeriodTexts(period);
  if (!plainBulletinEndsWithPeriod(run.files, period)) return false;
  run.console.writeReason("no catch-up: " + std::string(plainBulletinName) +
                          " already ends with the entry for " + periodText(period) +
                          "; the run ends at the date gate");
  return true;
}

[[noreturn]] void removeDataFilesAndRecord(RunState& run);

// A run cut off after it wrote the month into both bulletins, before its reset ended: the
// bulletins are done, so the score file is not read and they are not touched; the reset runs
// and the month is recorded. Does not return.
[[noreturn]] void finishPendingReset(RunState& run) {
  run.console.writeReason(pendingResetReason(run.currentDirectory, run.arguments.gameCode,
                                             run.handled, run.changes.planned()));
  removeDataFilesAndRecord(run);
}

// The date gate. With --catch-up, a day other than the first on which the month that ended
// was not handled and the score file shows that the first was missed goes on as the first
// would have. A dry run on another day shows the run of the next first, which reports the
// month now running and records it as handled.
void checkDateGate(RunState& run) {
  run.pageDue = true;
  const std::string date = run.clock.dateText();
  run.period = reportedPeriod(date);
  run.handled = endedMonth(date);
  const bool first = isFirstOfMonth(date);
  if (first || run.options.catchUp) {
    run.recordBefore = readMonthRecord(run.names, run.currentDirectory, run.arguments.gameCode);
  }
  const MonthRecord& record = run.recordBefore;
  if (record.state == MonthRecord::State::Held && record.resetPending &&
      record.month == run.handled) {
    finishPendingReset(run);
  }
  if (first) return;
  if (run.options.catchUp && !monthHandledAlready(run, record, date)) {
    const MissedFirst missed =
        checkMissedFirst(run.names, run.currentDirectory, run.arguments.gameCode, date);
    if (missed.answer == MissedFirst::Answer::Missed) {
      writeConsoleLine(run.console, catchUpLine(shownPeriod(run.period)));
      return;
    }
    if (missed.answer == MissedFirst::Answer::CannotTell) run.console.writeReason(missed.reason);
  }
  // What a dry run is asked for on another day: the run of the next first.
  if (run.options.dryRun) {
    run.period = nextReportedPeriod(date);
    run.handled = runningMonth(date);
    writeConsoleLine(run.console, nextFirstLine(shownPeriod(run.period)));
    return;
  }
  endAtDateGate(run.console);
}

// The games of the table other than the run's, whose score files the reset deletes too.
std::vector<OtherGame> otherGames(const RunState& run) {
  std::vector<OtherGame> others;
  for (const GameEntry& entry : run.games) {
    if (!entry.code.empty() && entry.code != run.game.code) {
      others.push_back({entry.code, entry.title});
    }
  }
  return others;
}

BoardCodes boardCodes(const RunState& run) {
  return run.options.keepBoardCodes ? BoardCodes::KeptAsTyped : BoardCodes::MadeHarmless;
}

// Whether the record on disk says that this month's reset is under way: this run marked it, or
// it finishes the reset of a run that was cut off.
bool resetMarkedPending(const RunState& run) {
  const MonthRecord& before = run.recordBefore;
  return run.resetPendingMarked || (before.state == MonthRecord::State::Held &&
                                    before.resetPending && before.month == run.handled);
}

// The month is handled, whatever the reset had to leave: a catch-up run before the next first
// must not take it for missed. A dry run only lists it. A record that cannot be written must
// not go on saying that the reset is under way: every later run of the month would finish it
// again, deleting the new month's data files. Its removal needs no room on the disk.
void recordMonthHandled(RunState& run) {
  const int error =
      run.changes.recordMonth(run.currentDirectory, run.arguments.gameCode,
                              {.kind = MonthRecordChange::Kind::Handled, .month = run.handled});
  if (error == 0) return;
  const std::string record = monthRecordName(run.arguments.gameCode);
  const std::string failure = "the month handled could not be recorded in " + record + " (" +
                              refusalText(error) + ")";
  if (!resetMarkedPending(run)) {
    run.console.writeReason(failure + ": a catch-up run before the next 1st may take it for missed");
    return;
  }
  run.resetPendingMarked = false;
  if (const int removal =
          run.changes.recordMonth(run.currentDirectory, run.arguments.gameCode,
                                  {.kind = MonthRecordChange::Kind::PutBack, .before = {}});
      removal != 0) {
    run.console.writeReason(failure + ", nor could its mark of the reset under way be removed (" +
                            refusalText(removal) + "): remove " + record +
                            " before the next run, or it resets the new month again");
    return;
  }
  run.console.writeReason(failure + ": it is removed, so that no later run resets the new month; "
                          "a catch-up run before the next 1st may take the month for missed");
}

// The bulletins hold the month, on stable storage: the record says so before the journal
// goes, so that a run cut off from here on is finished by the next one (finishPendingReset)
// rather than leaving the month's data files for a later month. A record that cannot be
// written leaves things as they were before records were marked, with a reason line.
void markResetPending(RunState& run) {
  if (const int error = run.changes.recordMonth(
          run.currentDirectory, run.arguments.gameCode,
          {.kind = MonthRecordChange::Kind::ResetPending, .month = run.handled});
      error != 0) {
    run.console.writeReason("the month written could not be recorded in " +
                            monthRecordName(run.arguments.gameCode) + " (" + refusalText(error) +
                            "): a run cut off before the reset ends may leave the data files");
    return;
  }
  run.resetPendingMarked = true;
}

// The bulletins are put back after the record was marked: the record goes back too, as the
// journal names it, or the next run would finish a reset for a month no bulletin holds.
void putBackRecord(RunState& run) {
  if (!run.resetPendingMarked) return;
  run.resetPendingMarked = false;
  if (const int error = run.changes.recordMonth(
          run.currentDirectory, run.arguments.gameCode,
          {.kind = MonthRecordChange::Kind::PutBack, .before = run.recordBefore});
      error != 0) {
    run.console.writeReason("the record " + monthRecordName(run.arguments.gameCode) +
                            " could not be put back (" + refusalText(error) +
                            "): remove it before the next run");
  }
}

// The reset, and the month recorded once it has run. Does not return.
[[noreturn]] void removeDataFilesAndRecord(RunState& run) {
  try {
    removeDataFiles(run.console, run.names, run.changes, run.holds, run.currentDirectory,
                    run.policy, otherGames(run));
  } catch (const RunEnd&) {
    recordMonthHandled(run);
    throw;
  }
}

// Reads the champion. A month without one (no score file, an empty one, or one naming no
// player) is handled as well as it can be.
void readChampion(RunState& run) {
  try {
    run.record = readScoreRecord(run.files, run.policy, run.arguments.gameCode);
  } catch (const RunEnd&) {
    recordMonthHandled(run);
    throw;
  } catch (const RunError&) {
    // Only a score file that is not there: one that cannot be opened now may hold a champion.
    if (run.policy.kindAtCurrentStep() == ErrorTrapKind::EndQuietly &&
        run.files.lastOpenFoundNothing()) {
      recordMonthHandled(run);
    }
    throw;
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
    {nullptr, actAsDoorOwnerOrRefuse},
    {nullptr, openLog},
    {">> Extract Configuration File Info",
     [](RunState& run) { run.config = readDoorConfig(run.files, run.arguments.configPath); }},
    {nullptr, lockDoorDirectory},
    {nullptr, recoverJournal},
    {">> Check for 1st of the month", checkDateGate},
    {nullptr,
     [](RunState& run) { run.plainBulletinExists = probePlainBulletin(run.files, run.policy); }},
    {">> Extracting this month's HiScore", readChampion},
    {nullptr, [](RunState& run) { formatPeriodTexts(run.period); }},
    // Break waits from here to the end of the run, before the bulletin stage's console line,
    // which is the first sign an operator has that the bulletins are under way.
    {nullptr, [](RunState& run) { run.console.holdBreak(); }},
    {">> Writing Hall of Fame bulletins",
     [](RunState& run) {
       // The journal names the record as it stands (read at the date gate, under the lock),
       // which the run replaces once the bulletins are done: a journal found beside a newer
       // record guarded appends that were kept.
       run.files.beginAppendJournal({plainBulletinName, ansiBulletinName},
                                    recordStamp(run.arguments.gameCode, run.recordBefore));
       // The headers are settled here, under the lock: a plain bulletin missing now is new,
       // whatever the probe met. One that is there keeps the probe's answer.
       if (run.files.isNewForAppends(plainBulletinName)) run.plainBulletinExists = false;
       run.header =
           writePlainBulletin(run.console, run.files, run.config.boardName, run.game.title,
                              run.period, run.record, run.plainBulletinExists, boardCodes(run));
     }},
    {nullptr,
     [](RunState& run) {
       const bool appended =
           writeAnsiBulletin(run.console, run.files, run.controls, run.plainBulletinExists,
                             run.header, run.period, run.record, boardCodes(run));
       run.files.writeAppends();  // both bulletins on stable storage, the journal still there
       markResetPending(run);
       try {
         // Undone when it fails. Once the record is marked, the journal is stale by it.
         run.files.keepAppends(run.resetPendingMarked);
       } catch (...) {
         putBackRecord(run);
         throw;
       }
       run.ansiChanged = appended;
     }},
    {nullptr, [](RunState& run) { removeDataFilesAndRecord(run); }},
};

// Why the web page was not written, for standard error: `failure` met on `action` of `name`,
// relative to the run's directory unless it names its own place.
std::string pageFailureReason(const RunState& run, RunError failure, FileAction action,
                              const std::string& name) {
  setFailureSubject(failure, action, name,
                    namesItsOwnPlace(name) ? std::string() : shownPath(run.currentDirectory));
  return failureReason(failure) +
         "; the web page may be out of date; the bulletins and the run's outcome are not "
         "affected";
}

// The same for the system's `error` met on `operation`, or `refusal` in its place.
std::string pageFailureReason(const RunState& run, FileOperation operation,
                              const std::string& name, int error,
                              Refusal refusal = Refusal::Unknown, std::string detail = {}) {
  RunError failure = fileFailure(operation, error);
  if (refusal != Refusal::Unknown) failure.refusal = refusal;
  failure.detail = std::move(detail);
  return pageFailureReason(run, std::move(failure),
                           operation == FileOperation::OpenForReading ? FileAction::Read
                                                                      : FileAction::Write,
                           name);
}

// The web page of TALMOR.ANS (--html), brought up to date as the run's last act, whatever the
// stages ended with but a failure, once the date gate was reached: written when the run
// changed the bulletin, and when the page is missing or older than the bulletin. Through the
// changes, so that a dry run lists it. It changes nothing else: a page that cannot be written
// is a reason line, and the run's outcome stays as it was.
void keepPageCurrent(RunState& run) {
  if (!run.options.page || !run.pageDue) return;
  run.pageDue = false;
  const std::string& given = *run.options.page;
  std::string shown = webPageName;
  try {
    const std::string ansiPath =
        completePath(run.names, run.currentDirectory, ansiBulletinName, false);
    // The default name is found as the bulletins are, whatever its case; a path given is taken
    // as it is spelt.
    const std::string path =
        given.empty()
            ? lastPartOf(completePath(run.names, run.currentDirectory, webPageName, false))
            : operatorPath(given);
    if (!given.empty()) shown = given;
    ReplacedFile page = findReplacedFile(run.system, run.names.doorFd(), run.currentDirectory,
                                         path, run.names.trustedUser(), visibleBytes(shown));
    const FileDescriptor directory(run.system, page.directory);  // only read
    if (page.unsafe || page.error != 0) {
      // As a new file would be refused there.
      run.console.writeReason(pageFailureReason(run, FileOperation::Create, shown,
                                                page.unsafe ? EACCES : page.error,
                                                page.unsafe ? Refusal::UnsafeWay
                                                            : Refusal::Unknown,
                                                page.unsafeStep));
      return;
    }
    FileStatus pageStatus;
    const int pageError = statReplacedFile(run.system, page, pageStatus);
    if (pageError != 0 && pageError != ENOENT) {
      run.console.writeReason(pageFailureReason(run, FileOperation::Write, shown, pageError));
      return;
    }
    if (!run.ansiChanged) {
      FileStatus ansiStatus;
      if (statPlace(run.system, run.names.placeOf(ansiPath), true, ansiStatus) != 0) return;
      // A host that keeps no modification time never finds the page older.
      if (pageError == 0 && pageStatus.modified >= ansiStatus.modified) return;
    }
    page.why = pageError == ENOENT ? ReplacedFile::Why::Missing
               : run.ansiChanged   ? ReplacedFile::Why::SourceChanges
                                   : ReplacedFile::Why::Outdated;
    // Written as the bulletin is read, so that a bulletin of any size takes little memory;
    // made only when the page is written.
    bool readFailed = false;
    const FileContents contents = [&](const PieceWriter& write) {
      readFailed = true;  // until it is open
      return readRegularFile(
          run.names, ansiPath, [&](std::int64_t size, const PieceReader& reader) {
            readFailed = false;
            const BulletinReader read = [&](char* buffer, std::size_t count, std::int64_t offset) {
              const std::int64_t got = reader(buffer, count, offset);
              readFailed = readFailed || got < 0;
              return got;
            };
            return writeWebPage(size, read, write);
          });
    };
    if (const int error = run.changes.replaceWhole(page, contents); error != 0) {
      run.console.writeReason(
          readFailed
              ? pageFailureReason(run, FileOperation::OpenForReading, ansiBulletinName, error)
              : pageFailureReason(run, FileOperation::Write, shown, error));
    }
  } catch (const RunError& error) {
    run.console.writeReason(pageFailureReason(run, error, FileAction::Write, shown));
  } catch (const std::bad_alloc&) {
    run.console.writeReason(pageFailureReason(run, FileOperation::Write, shown, ENOMEM));
  }
}

// What the file layer met that the operator should know, such as a lock not honoured.
void tellNotes(RunState& run) {
  for (const std::string& note : run.files.takeNotes()) run.console.writeReason(note);
}

void closeQuietly(TextFiles& files) {
  try {
    files.closeAllFiles();
  } catch (const RunError&) {
    // The run is ending already; the file layer has released the file.
  }
}

// Why a trap ended the run quietly, for standard error.
std::string quietEndReason(const RunError& error, const RunState& run) {
  const auto step = run.policy.currentStep();
  if (step == step::ScoreFileOpen) {
    return noChampionReason(NoChampion::Unopened, run.arguments.gameCode, run.currentDirectory,
                            &error);
  }
  return "the run ended after " + error.message +
         (step ? " in line " + std::to_string(*step) : std::string());
}

// What to do with a bulletin that is not the run's own: give it away only when it is a
// regular file with no other name, in the door directory; a link, a FIFO, a device or a file
// with more names would hand over what they lead to, so they are to be removed instead.
std::string foreignBulletinAdvice(RunState& run, const char* name) {
  FileStatus info;
  const int found = run.names.doorFd() >= 0
                        ? run.system.statAt(run.names.doorFd(), name, false, info)
                        : run.system.stat(run.currentDirectory + "/" + name, false, info);
  const std::string remove = "remove it (rm " + std::string(name) + ")";
  if (found != 0) return remove;
  if (info.kind == FileKind::SymbolicLink) return "it is a symbolic link: " + remove;
  if (info.kind == FileKind::Directory) {
    return "it is a directory: remove it (rmdir " + std::string(name) + ")";
  }
  if (info.kind != FileKind::Regular) return "it is not a regular file: " + remove;
  if (info.links != 1) {
    return "it has " + std::to_string(info.links) + " links: " + remove;
  }
  return "give it to " + shownUser(run.identity.user) + " (chown " +
         std::to_string(run.identity.user) + ")";
}

// A run that acts as the door directory's owner cannot write a bulletin that belongs to
// somebody else, such as one an earlier run as root created: says whose it is.
void nameForeignBulletins(const RunError& error, RunState& run) {
  if (run.identity.outcome != DoorIdentity::Outcome::Switched ||
      run.policy.currentStep() != step::Bulletins || error.number != failure::PathFileAccessError ||
      run.currentDirectory.empty()) {
    return;
  }
  for (const char* name : {plainBulletinName, ansiBulletinName}) {
    EntryOwnership entry;
    if (run.system.entryOwnership(run.currentDirectory + "/" + name, entry) != 0 ||
        entry.user == run.identity.user) {
      continue;
    }
    const std::string user = shownUser(run.identity.user);
    run.console.writeReason(
        std::string(name) + " in " + visibleBytes(shownPath(run.currentDirectory)) +
        " is owned by " + shownUser(entry.user) + ", but this run acts as " + user +
        ", the door directory's owner, and cannot write it; " + foreignBulletinAdvice(run, name));
  }
}

int settleFailure(const RunError& error, RunState& run) {
  run.files.undoAppends();
  nameForeignBulletins(error, run);
  if (run.policy.kindAtCurrentStep() != ErrorTrapKind::Report) {
    closeQuietly(run.files);
    run.console.writeReason(quietEndReason(error, run));
    return 0;
  }
  return reportFailure(
      run.console, error, run.policy.currentStep(),
      [&] {
        closeQuietly(run.files);
        run.lock.release();          // another run need not wait for the operator's key
        run.console.releaseBreak();  // break ends the key wait as usual
      },
      run.options.noWait ? KeyWait::Never : KeyWait::WhenInteractive);
}

}  // namespace

int generatorRun(std::string_view commandTail, Host& host, const RunOptions& options) {
  DirectoryNames names(host.system);  // each directory read once, for every stage
  // The one place that knows a dry run from a run: its changes are only listed, and the files
  // only looked at.
  PlannedChanges plan;
  const std::unique_ptr<DiskChanges> changes =
      options.dryRun ? std::unique_ptr<DiskChanges>(std::make_unique<DryRunChanges>(names, plan))
                     : std::make_unique<RealDiskChanges>(names);
  const std::unique_ptr<FileHolds> holds =
      options.dryRun ? std::unique_ptr<FileHolds>(std::make_unique<LookingHolds>(names, plan))
                     : std::make_unique<LockingHolds>(names);
  TextFiles files(names, *changes, *holds, host.currentDirectory);
  FailurePolicy policy;
  DirectoryLock lock(host.system);
  // A dry run changes nothing, the log included.
  std::optional<LoggedConsole> logged;
  if (options.log && !options.dryRun) logged.emplace(host.console, host.clock);
  Console& console = logged ? static_cast<Console&>(*logged) : host.console;
  RunLog log(host.system, host.console.textLineEnd());
  RunState run{.commandTail = commandTail,
               .host = host,
               .options = options,
               .console = console,
               .clock = host.clock,
               .system = host.system,
               .names = names,
               .currentDirectory = files.currentDirectory(),
               .files = files,
               .policy = policy,
               .lock = lock,
               .changes = *changes,
               .holds = *holds,
               .logged = logged ? &*logged : nullptr,
               .log = log};
  int status = 0;
  try {
    for (const Stage& stage : stages) {
      if (stage.consoleLine != nullptr) writeConsoleLine(console, stage.consoleLine);
      try {
        stage.run(run);
      } catch (...) {
        tellNotes(run);
        throw;
      }
      tellNotes(run);
    }
  } catch (const RunEnd& end) {
    closeQuietly(files);
    if (!end.reason.empty()) console.writeReason(end.reason);
    keepPageCurrent(run);
  } catch (const RunError& error) {
    // A reported failure after the bulletins were changed writes their page before the report
    // and its key wait; a quiet end, as any end, once it has put things back.
    const bool reported = policy.kindAtCurrentStep() == ErrorTrapKind::Report;
    if (reported && run.ansiChanged) {
      closeQuietly(files);
      keepPageCurrent(run);
    }
    status = settleFailure(error, run);
    if (!reported) keepPageCurrent(run);
  } catch (const std::bad_alloc&) {
    status = settleFailure(makeRunError(failure::OutOfMemory), run);
  }
  lock.release();
  if (logged) {
    openLogAtTheEnd(run);
    logged->finish();
  }
  names.closeDoor();
  host.console.releaseBreak();
  // After a report the report says what the run would do: fail, changing nothing.
  if (options.dryRun && status == 0) {
    showPlannedChanges(host.console, files.shownDirectory(), plan);
  }
  return status;
}

}  // namespace talmor
