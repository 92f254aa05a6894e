// How a failure of the run is settled: the trap in force at its step absorbs it, ends the run
// quietly, or, where no trap is in force, has it reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/run_error.h"

namespace talmor {

// The numbered steps by which a failure is located.
namespace step {
inline constexpr std::int16_t BulletinProbe = 100;
inline constexpr std::int16_t ProbeClose = 130;
inline constexpr std::int16_t ScoreFileOpen = 211;
inline constexpr std::int16_t Bulletins = 150;
inline constexpr std::int16_t RemoveUsr = 200;
inline constexpr std::int16_t RemoveSco = 300;
inline constexpr std::int16_t RemoveInx = 350;
inline constexpr std::int16_t RemoveSav = 360;
inline constexpr std::int16_t End = 400;
}  // namespace step

enum class ErrorTrapKind { Report, Absorb, EndQuietly };

// A trap absorbs the failures of its own steps; a failure in any other step while it is in
// force ends the run quietly.
struct ErrorTrap {
  std::vector<std::int16_t> absorbedSteps;
};

// Thrown by endRun and caught only by the run driver, which closes all files, writes the
// reason (when there is one) to standard error and ends the run with status 0.
struct RunEnd {
  std::string reason;
};

// Ends the run normally. Does not return. `reason` says why a run ends without its work
// done, for standard error; the console shows nothing of it.
[[noreturn]] void endRun(std::string reason = {});

class FailurePolicy {
 public:
  std::optional<std::int16_t> currentStep() const { return step_; }
  void beginStep(std::int16_t number) { step_ = number; }

  void putInForce(ErrorTrap trap) { trap_ = std::move(trap); }
  void putReportBackInForce() { trap_.reset(); }

  // What a failure at the current step comes to under the trap in force.
  ErrorTrapKind kindAtCurrentStep() const;

  // Runs `body` as the numbered step `number`. When the trap in force absorbs that step, a
  // failure inside it is dropped and the call returns: the code after the call is the step's
  // continuation point. Any other failure goes on to the driver.
  template <typename Body>
  void runStep(std::int16_t number, Body&& body) {
    beginStep(number);
    try {
      body();
    } catch (const RunError&) {
      if (kindAtCurrentStep() != ErrorTrapKind::Absorb) throw;
    }
  }

 private:
  std::optional<std::int16_t> step_;
  std::optional<ErrorTrap> trap_;
};

// The report's text line: message, " in ", the step when there is one, the module and the
// code location. For example "Disk full in line 150 of module TALMOR   at address 3F2A:0091".
std::string failureReportLine(const RunError& error, std::optional<std::int16_t> step);

// What a reported failure concerns and why, in the program's own words (the same on every
// platform, whatever the locale), for standard error after the report: "cannot read NOPE.CFG
// in /srv/door: there is no such file". Names are shown as visibleBytes shows them. Empty for a
// failure that concerns no file or directory.
std::string failureReason(const RunError& error);

// Why `error` was refused, as failureReason says it after its colon: its detail when it has
// one, else the refusal's words, else its number's ("the drive is not ready"), "the system refused
// it (error 5)" for an errno the program has no words for. Never the system's own text, so the same
// on every host.
std::string refusalReason(const RunError& error);

// The words of `refusal`, a clause of their own: "access refused", "it is in use"; empty for
// Refusal::Unknown.
std::string_view refusalWords(Refusal refusal);

// A clause said of a file after its name, "it is" left out: "it is read-only" becomes
// "read-only" ("B.USR was not deleted: read-only"); any other clause is itself.
std::string_view saidOfAFile(std::string_view clause);

// Writes the report to the console, its text line to standard error as well (when that is
// not the console), and the failure's reason line (failureReason), when it has one.
void writeFailureReport(Console& console, const RunError& error, std::optional<std::int16_t> step);
void promptForKey(Console& console);

inline constexpr int reportedFailureStatus = 255;

// Whether a report ends with the key prompt: on an interactive console, or never (for a
// scheduler that starts the run on a terminal nobody watches).
enum class KeyWait { WhenInteractive, Never };

// Writes the failure report (writeFailureReport); then, after `closeFiles`, the key prompt
// and its wait when `wait` allows it and the console is interactive. Returns the exit status
// of a reported failure.
template <typename CloseFiles>
int reportFailure(Console& console, const RunError& error, std::optional<std::int16_t> step,
                  CloseFiles&& closeFiles, KeyWait wait = KeyWait::WhenInteractive) {
  writeFailureReport(console, error, step);
  closeFiles();
  if (wait == KeyWait::WhenInteractive) promptForKey(console);
  return reportedFailureStatus;
}

}  // namespace talmor
