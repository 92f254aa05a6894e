#include "base/failure_policy.h"

#include <algorithm>
#include <array>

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

}  // namespace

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
}

void promptForKey(Console& console) {
  if (!console.inputIsTerminal() || !console.outputIsDisplay()) return;
  console.writeOutput("\r\nHit any key to return to system");
  console.waitForKey();
  console.writeOutput("\r\n");
}

}  // namespace talmor
