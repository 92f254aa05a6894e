#include "files/recovery/journal_recovery.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/failure_policy.h"
#include "base/visible_bytes.h"
#include "files/journal/month_record.h"
#include "files/journal/rollback_journal.h"
#include "files/locks/file_holds.h"
#include "files/paths/checked_open.h"
#include "files/paths/directory_names.h"
#include "files/paths/file_failures.h"
#include "files/paths/path_completion.h"
#include "files/text/append_journal.h"
#include "files/text/disk_changes.h"
#include "files/text/text_files.h"
#include "host/file_descriptor.h"
#include "host/system_calls.h"

namespace talmor {

namespace {

// A journal larger than this is none of this program's.
constexpr FileOffset longestJournal = 4 << 20;
// Why a journal in any other format than the one this program writes is not acted on: it is
// none of this run's, whatever it names.
constexpr const char* notInFormat = "it is not in the format of this version's journals";

// "TALMOR.ASC is read-only": the file `name` and the words of `refusal` said of it.
std::string isSaidOf(const std::string& name, Refusal refusal) {
  return name + " is " + std::string(saidOfAFile(refusalWords(refusal)));
}

// File systems whose inode numbers do not survive a remount: vfat and msdos, exFAT, FUSE and
// SMB (smbfs, SMB2, CIFS). They have no links of either kind, so nothing else can be in a
// bulletin's place there but what the length and the bytes show.
bool inodesUnstable(std::uint64_t type) {
  constexpr std::uint64_t unstable[] = {0x4d44, 0x2011BAB0, 0x65735546,
                                        0x517B, 0xFE534D42, 0xFF534D42};
  return std::find(std::begin(unstable), std::end(unstable), type) != std::end(unstable);
}

// One recovery: the journal, what it is at (for the failures raised), and the changes.
class Recovering {
 public:
  explicit Recovering(TextFiles& files)
      : names_(files.names()),
        system_(files.names().system()),
        changes_(files.changes()),
        holds_(files.holds()),
        currentDirectory_(files.currentDirectory()) {}

  RecoveryOutcome run(const std::vector<std::string_view>& names);
  const std::pair<FileAction, std::string>& subject() const { return subject_; }

 private:
  RecoveryOutcome remove(const std::string& journal, Recovery kind, std::string why);
  // Whether the bulletin open as `fd`, whose status is `now`, is the file `origin` was
  // written for. One that lay on the journal's own file system (`journalDevice` then, 0 when
  // not recorded) must lie there still (`journalDeviceNow`) with the same inode number: a
  // reboot may number the file system anew. One on another file system keeps its device and
  // inode; on a file system without stable inode numbers the identity is not compared.
  bool sameBulletin(const AppendOrigin& origin, int fd, const FileStatus& now,
                    std::uint64_t journalDevice, std::uint64_t journalDeviceNow);
  // Why the journal that names the record `stamp` is outdated; empty when it is not.
  std::string whyOutdated(const std::string& stamp);

  DirectoryNames& names_;
  SystemCalls& system_;
  DiskChanges& changes_;
  FileHolds& holds_;
  const std::string& currentDirectory_;
  std::pair<FileAction, std::string> subject_{FileAction::Read, rollbackJournalName};
};

std::string Recovering::whyOutdated(const std::string& stamp) {
  const std::string game = stampedGame(stamp);
  const bool plainGame =
      !game.empty() && game.size() <= 8 &&
      game.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") == std::string::npos;
  if (!plainGame) return "it names no game's record";
  const MonthRecord record = readMonthRecord(names_, currentDirectory_, game);
  // Only a record written since makes it outdated: one that is gone, or cannot be believed now,
  // tells nothing, and the journal is taken back as before.
  if (record.state != MonthRecord::State::Held) return {};
  const std::string now = recordStamp(game, record);
  if (now == stamp) return {};
  return "the record " + monthRecordName(game) + " was written since: " + shownStamp(now) +
         ", not " + shownStamp(stamp);
}

bool Recovering::sameBulletin(const AppendOrigin& origin, int fd, const FileStatus& now,
                              std::uint64_t journalDevice, std::uint64_t journalDeviceNow) {
  if (std::uint64_t type = 0; system_.fileSystemType(fd, type) == 0 && inodesUnstable(type)) {
    return true;
  }
  if (journalDevice != 0 && origin.identity.device == journalDevice) {
    return now.identity.device == journalDeviceNow && now.identity.inode == origin.identity.inode;
  }
  return now.identity == origin.identity;
}

RecoveryOutcome Recovering::remove(const std::string& journal, Recovery kind, std::string why) {
  subject_ = {FileAction::Write, rollbackJournalName};
  bool putBack = false;
  bool whileReading = false;
  if (const int error = changes_.endJournal(
          currentDirectory_, journal,
          kind == Recovery::OutdatedJournalRemoved ? JournalEnd::Outdated : JournalEnd::Stale, {},
          {}, putBack, whileReading);
      error != 0) {
    raiseFileFailure(FileOperation::Write, error);
  }
  return {kind, std::move(why), std::nullopt};
}

RecoveryOutcome Recovering::run(const std::vector<std::string_view>& names) {
  const std::string path = journalPath(names_, currentDirectory_);
  const FilePlace place = names_.placeOf(path);
  FileStatus entry;
  if (statPlace(system_, place, false, entry) != 0) {
    if (errno == ENOENT) return {};
    raiseFileFailure(FileOperation::OpenForReading, errno);
  }
  // Someone else's journal could name any file and any bytes: it is never acted on.
  const auto foreign = [&](const std::string& why) {
    return RecoveryOutcome{Recovery::ForeignJournal, why, std::nullopt};
  };
  if (std::string why = whyNotOwnFile(entry, names_.trustedUser()); !why.empty())
    return foreign(why);
  std::string why;
  std::string bytes;
  {
    // It is only read.
    const FileDescriptor fd(
        system_, openPlace(system_, place, open_flag::readOnly | open_flag::noFollow, 0));
    if (!fd.isOpen()) raiseFileFailure(FileOperation::OpenForReading, errno);
    FileStatus info;
    if (system_.fstat(fd.get(), info) != 0) raiseFileFailure(FileOperation::Read, errno);
    why = info.identity == entry.identity ? whyNotOwnFile(info, names_.trustedUser())
                                          : "it was replaced while it was read";
    if (why.empty() && info.size > longestJournal) why = notInFormat;
    if (why.empty()) {
      bytes.resize(static_cast<std::size_t>(info.size));
      if (readAt(system_, fd.get(), bytes.data(), bytes.size(), 0) < 0) {
        raiseFileFailure(FileOperation::Read, errno);
      }
    }
  }
  if (why.empty() && !isInJournalFormat(bytes)) why = notInFormat;
  if (!why.empty()) return foreign(why);

  auto contents = readJournal(bytes);
  if (!contents) return remove(path, Recovery::TornJournalRemoved, {});
  const std::string outdated =
      contents->recordStamp.empty() ? std::string() : whyOutdated(contents->recordStamp);
  if (!outdated.empty()) return remove(path, Recovery::OutdatedJournalRemoved, outdated);
  auto* const origins = &contents->origins;
  for (const AppendOrigin& origin : *origins) {
    const bool named = std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return sameNameIgnoringCase(origin.name, name);
    });
    if (!named) {
      return remove(path, Recovery::StaleJournalRemoved,
                    "it names " + origin.name + ", which is no bulletin");
    }
  }

  // Every file is opened and checked as an append would be before any is put back.
  std::vector<FileDescriptor> held(origins->size());
  std::vector<int> fds(origins->size(), -1);  // held's, or -1
  // Nothing was written through them, or they are put back and synced.
  const auto letGo = [&] {
    for (FileDescriptor& file : held) file.reset();
  };
  std::string stale;
  std::optional<RunError> refusal;
  std::string refusedWhy;
  const std::string directory = directoryOf(path);
  for (std::size_t i = 0; i < origins->size() && stale.empty() && !refusal; ++i) {
    const AppendOrigin& origin = (*origins)[i];
    const std::string file = pathIn(directory, origin.name);
    const CheckedOpen opened = openRegularFile(names_, file, holds_.writeAccess());
    if (opened.fd < 0 && !opened.notRegular && opened.error == ENOENT) continue;  // gone
    if (opened.readOnly) {
      refusal = makeRunError(failure::PathFileAccessError);
      refusedWhy = isSaidOf(origin.name, Refusal::ReadOnly);
      continue;
    }
    if (opened.notRegular || opened.fd < 0) {
      refusal = opened.notRegular ? makeRunError(failure::PathFileAccessError)
                                  : fileFailure(FileOperation::OpenExisting, opened.error);
      refusedWhy = origin.name + " cannot be opened (" +
                   (opened.notRegular ? std::string(refusalWords(refusalOfKind(opened.info)))
                                      : refusalText(opened.error)) +
                   ")";
      continue;
    }
    held[i] = FileDescriptor(system_, opened.fd);
    fds[i] = opened.fd;
    const FileStatus& now = opened.info;
    const std::string size = std::to_string(now.size);
    if (origin.existed &&
        !sameBulletin(origin, opened.fd, now, contents->journalDevice, entry.identity.device)) {
      stale = origin.name + " is not the file it was written for";
    } else if (const OwnFileCheck own = checkOwnFile(now, names_.trustedUser());
               !origin.existed && (!own.oneLink || !own.ownedByRun)) {
      stale = origin.name + " is not the file the interrupted run created";
    } else if (now.size < origin.length || now.size > origin.longestLeft()) {
      stale = origin.name + " is " + size + " bytes long, which the interrupted run cannot have " +
              "left (" + std::to_string(origin.length) +
              (origin.longestLeft() == origin.length
                   ? std::string(" bytes")
                   : " to " + std::to_string(origin.longestLeft()) + " bytes") +
              ")";
    } else if (isReadOnly(now)) {
      refusal = makeRunError(failure::PathFileAccessError);
      refusedWhy = isSaidOf(origin.name, Refusal::ReadOnly);
    } else if (const int error = holds_.holdForWriting(opened.fd, now); error != 0) {
      refusal = fileFailure(FileOperation::OpenExisting, error);
      refusedWhy = error == EAGAIN ? isSaidOf(origin.name, Refusal::LockedByAnotherProgram)
                                   : origin.name + " cannot be locked (" + refusalText(error) + ")";
    }
  }
  if (!stale.empty()) {
    letGo();
    return remove(path, Recovery::StaleJournalRemoved, stale);
  }
  if (refusal) {
    letGo();
    return {Recovery::Refused, refusedWhy, refusal};
  }
  bool putBack = false;
  bool whileReading = false;
  const int error = changes_.endJournal(currentDirectory_, path, JournalEnd::Found, *origins, fds,
                                        putBack, whileReading);
  letGo();
  if (error != 0) {
    if (!whileReading) subject_ = {FileAction::Write, rollbackJournalName};
    raiseFileFailure(whileReading ? FileOperation::Read : FileOperation::Write, error);
  }
  return {putBack ? Recovery::RolledBack : Recovery::NothingChanged, {}, std::nullopt};
}

}  // namespace

RecoveryOutcome recoverAppends(TextFiles& files, const std::vector<std::string_view>& names) {
  if (files.currentDirectory().empty()) return {};
  Recovering recovering(files);
  try {
    files.closeAllFiles();
    return recovering.run(names);
  } catch (RunError& error) {
    setFailureSubject(error, recovering.subject().first, recovering.subject().second,
                      files.shownDirectory());
    throw;
  }
}

std::string recoveryReason(const RecoveryOutcome& outcome, const std::string& currentDirectory,
                           bool planned) {
  const std::string journal = std::string(rollbackJournalName);
  const std::string where =
      currentDirectory.empty() ? "" : " in " + visibleBytes(shownPath(currentDirectory));
  // A dry run's listing says what a run does with a journal of its own; a journal a run
  // would not touch, or could not take back now, fails the dry run as it fails the run.
  const bool listed = outcome.kind != Recovery::ForeignJournal && outcome.kind != Recovery::Refused;
  if (planned && listed) {
    if (outcome.kind == Recovery::StaleJournalRemoved) {
      return "the journal " + journal + where + " no longer matches the bulletins (" +
             visibleBytes(outcome.why) + "): a run would remove it and put nothing back";
    }
    if (outcome.kind == Recovery::OutdatedJournalRemoved) {
      return "the journal " + journal + where + " is older than the record of the month (" +
             visibleBytes(outcome.why) + "): a run would remove it and put nothing back";
    }
    return {};
  }
  switch (outcome.kind) {
    case Recovery::NoJournal:
      return {};
    case Recovery::TornJournalRemoved:
      return "a run was cut off before it changed the bulletins: its unfinished journal " +
             journal + " is removed";
    case Recovery::NothingChanged:
      return "a run was cut off before it changed the bulletins: its journal " + journal +
             " is removed";
    case Recovery::StaleJournalRemoved:
      return "the journal " + journal + where + " no longer matches the bulletins (" +
             visibleBytes(outcome.why) + "): it is removed and nothing is put back";
    case Recovery::OutdatedJournalRemoved:
      return "the journal " + journal + where + " is older than the record of the month (" +
             visibleBytes(outcome.why) + "): it is removed and nothing is put back";
    case Recovery::RolledBack:
      return "a run was cut off while it wrote the bulletins: they are put back as they were "
             "before it";
    case Recovery::ForeignJournal:
      return "the journal " + journal + where + " is not this run's own (" +
             visibleBytes(outcome.why) +
             "): it is left as it is and nothing is put back; remove it if no "
             "run of this user's was cut off";
    case Recovery::Refused:
      return "the journal " + journal + where +
             " of a run that was cut off cannot be taken back now (" + visibleBytes(outcome.why) +
             "): it is left for the next run and nothing is changed";
  }
  return {};
}

std::string unreadableJournalReason(const RunError& error, bool planned) {
  if (!planned) return {};
  return "the journal " + std::string(rollbackJournalName) +
         " of a run that was cut off cannot be read (" + refusalReason(error) +
         "): a run would fail before it changed anything";
}

}  // namespace talmor
