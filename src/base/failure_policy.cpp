#include "base/failure_policy.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "base/visible_bytes.h"

namespace talmor {

namespace {

std::string hex4(std::uint16_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = digits[value & 0xFu];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return text;
}

// The one table of the program's words for why a file or a directory was refused: every reason
// line says a refusal in these words, whatever the host and its locale.
constexpr std::array<std::pair<Refusal, std::string_view>, 24> refusalTable{{
    {Refusal::NoSuchFile, "there is no such file"},
    {Refusal::NoSuchDirectory, "there is no such directory"},
    {Refusal::PathMissing, "a directory on its path does not exist"},
    {Refusal::NotADirectory, "a part of its path is not a directory"},
    {Refusal::AccessRefused, "access refused"},
    {Refusal::ReadOnly, "it is read-only"},
    {Refusal::IsADirectory, "it is a directory"},
    {Refusal::NotARegularFile, "it is not a regular file"},
    {Refusal::ForeignLink, "it is a symbolic link that belongs to another user"},
    {Refusal::UnsafeWay,
     "its way leads through a link or directory that another user could change"},
    {Refusal::LockedByAnotherProgram, "it is locked by another program"},
    {Refusal::InUse, "it is in use"},
    {Refusal::WriteProtected, "the disk is write-protected"},
    {Refusal::DiskFull, "the disk is full"},
    {Refusal::QuotaUsedUp, "the disk quota is used up"},
    {Refusal::FileTooLarge, "the file would grow beyond the largest size allowed"},
    {Refusal::DeviceIoError, "the device reported an I/O error"},
    {Refusal::TooManyFiles, "too many files are open"},
    {Refusal::NameTooLong, "the name is too long"},
    {Refusal::TooManyLinks, "too many symbolic links on its path"},
    {Refusal::OutOfMemory, "out of memory"},
    {Refusal::AlreadyExists, "a file of that name exists already"},
    {Refusal::NoCommaAfterName, "its first line has no comma after the player's name"},
    {Refusal::SystemError, "the system refused it"},
}};

// A failure that carries no reason of its own is said by its number.
constexpr std::array<std::pair<std::int16_t, std::string_view>, 15> failureWords{{
    {failure::DeviceFault, "the device reported a write fault"},
    {failure::OutOfPaper, "the printer is out of paper"},
    {failure::IllegalFunctionCall, "a line is too long to be read"},
    {failure::OutOfMemory, "out of memory"},
    {failure::BadFileNameOrNumber, "the name is empty"},
    {failure::FileNotFound, "there is no such file"},
    {failure::DeviceIoError, "the device reported an I/O error"},
    {failure::DiskFull, "the disk is full"},
    {failure::InputPastEndOfFile, "it ends before the line that was to be read"},
    {failure::BadFileName, "the name is not a valid file name"},
    {failure::DeviceUnavailable, "the drive does not exist"},
    {failure::DiskNotReady, "the drive is not ready"},
    {failure::DiskMediaError, "the drive cannot read its medium"},
    {failure::PathFileAccessError, "access refused"},
    {failure::PathNotFound, "a directory on its path does not exist"},
}};

constexpr std::array<std::pair<FileAction, std::string_view>, 5> actionWords{{
    {FileAction::Read, "cannot read "},
    {FileAction::Append, "cannot append to "},
    {FileAction::Create, "cannot create "},
    {FileAction::Write, "cannot write "},
    {FileAction::Enter, "cannot enter the directory "},
}};

template <typename Key, std::size_t count>
std::string_view wordsFor(const std::array<std::pair<Key, std::string_view>, count>& table,
                          Key key) {
  for (const auto& [known, words] : table) {
    if (known == key) return words;
  }
  return {};
}

}  // namespace

std::string_view refusalWords(Refusal refusal) { return wordsFor(refusalTable, refusal); }

std::string_view saidOfAFile(std::string_view clause) {
  constexpr std::string_view itIs = "it is ";
  if (clause.starts_with(itIs)) clause.remove_prefix(itIs.size());
  return clause;
}

std::string refusalReason(const RunError& error) {
  if (!error.detail.empty()) return error.detail;
  if (error.refusal == Refusal::SystemError) {
    return std::string(refusalWords(error.refusal)) + " (error " +
           std::to_string(error.systemError) + ")";
  }
  std::string_view words = refusalWords(error.refusal);
  if (words.empty()) words = wordsFor(failureWords, error.number);
  if (words.empty()) return "it failed with " + error.message;
  return std::string(words);
}

std::string failureReason(const RunError& error) {
  if (!error.subject) return {};
  const FailureSubject& subject = *error.subject;
  // A name that is empty or begins or ends with a blank is quoted, so that it can be seen.
  const std::string& name = subject.name;
  const bool quoted = name.empty() || name.front() == ' ' || name.back() == ' ';
  // Built by appending: g++ 12 at -O3 takes "'" + a temporary for overlapping copies.
  std::string reason(wordsFor(actionWords, subject.action));
  if (quoted) reason += '\'';
  reason += visibleBytes(name);
  if (quoted) reason += '\'';
  if (!subject.directory.empty()) {
    reason += " in " + visibleBytes(subject.directory);
  } else if (!namesItsOwnPlace(name)) {
    reason += " in the current directory";
  }
  return reason + ": " + refusalReason(error);
}

void endRun(std::string reason) { throw RunEnd{std::move(reason)}; }

ErrorTrapKind FailurePolicy::kindAtCurrentStep() const {
  if (!trap_) return ErrorTrapKind::Report;
  const auto& absorbed = trap_->absorbedSteps;
  if (step_ && std::find(absorbed.begin(), absorbed.end(), *step_) != absorbed.end()) {
    return ErrorTrapKind::Absorb;
  }
  return ErrorTrapKind::EndQuietly;
}

std::string failureReportLine(const RunError& error, std::optional<std::int16_t> step) {
  std::string line = error.message + " in ";
  if (step) line += "line " + std::to_string(*step) + " of ";
  line += "module TALMOR   at address " + hex4(error.segment) + ":" + hex4(error.offset);
  return line;
}

void writeFailureReport(Console& console, const RunError& error, std::optional<std::int16_t> step) {
  const std::string line = failureReportLine(error, step);
  console.writeOutput("\r\n" + line + "\r\n");
  console.writeDiagnosticLine(line);
  if (const std::string reason = failureReason(error); !reason.empty()) console.writeReason(reason);
}

void promptForKey(Console& console) {
  if (!console.inputIsTerminal() || !console.outputIsDisplay()) return;
  console.writeOutput("\r\nHit any key to return to system");
  console.waitForKey();
  console.writeOutput("\r\n");
}

}  // namespace talmor
