// A console that keeps what the run writes, and a clock that always tells one date.
#pragma once

#include <optional>
#include <string>

#include "base/console.h"
#include "inputs/bulletin_period.h"

namespace talmor::testing {

class CapturedConsole final : public Console {
 public:
  void writeOutput(std::string_view bytes) override { output += bytes; }
  bool outputIsDisplay() const override { return display; }
  bool inputIsTerminal() const override { return keyboard; }
  void writeDiagnosticLine(std::string_view line) override {
    diagnostics += line;
    diagnostics += '\n';
  }
  void writeReason(std::string_view reason) override {
    reasons += "talmor: ";
    reasons += reason;
    reasons += '\n';
  }
  void waitForKey() override {
    ++keyWaits;
    output += "<key>";
  }
  void holdBreak() override {
    breakHeld = true;
    if (!breakHeldAt) breakHeldAt = output.size();
  }
  void releaseBreak() override { breakHeld = false; }

  std::string output;
  std::string diagnostics;
  std::string reasons;  // the "talmor: " lines, each ended by a line feed
  bool display = false;
  bool keyboard = false;
  int keyWaits = 0;
  bool breakHeld = false;
  std::optional<std::size_t> breakHeldAt;  // how much output there was when break first waited
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::string date) : date_(std::move(date)) {}
  std::string dateText() const override { return date_; }

 private:
  std::string date_;
};

// The console bytes of the banner and its empty line, as a redirected run writes them.
std::string bannerBytes();

}  // namespace talmor::testing
