// A console that keeps what the run writes, and a clock that always tells one date.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/console.h"
#include "inputs/bulletin_period.h"

namespace talmor::testing {

class CapturedConsole final : public Console {
 public:
  void writeOutput(std::string_view bytes) override {
    output += bytes;
    if (outputWritten) outputWritten(output);
  }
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
  // Told the whole output after each write, when it is set.
  std::function<void(const std::string&)> outputWritten;
  std::string diagnostics;
  std::string reasons;  // the "talmor: " lines, each ended by a line feed
  bool display = false;
  bool keyboard = false;
  int keyWaits = 0;
  bool breakHeld = false;
  std::optional<std::size_t> breakHeldAt;  // how much output there was when break first waited
};

// The time stamp is 06:00 of that day at one hour east of UTC, unless one is given.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::string date, std::string stamp = {})
      : date_(std::move(date)), stamp_(std::move(stamp)) {
    if (stamp_.empty() && date_.size() == 10) {
      stamp_ = date_.substr(6, 4) + "-" + date_.substr(0, 2) + "-" + date_.substr(3, 2) +
               "T06:00:00+01:00";
    }
  }
  std::string dateText() const override { return date_; }
  std::string timeStamp() const override { return stamp_; }

 private:
  std::string date_;
  std::string stamp_;
};

// The console bytes of the banner and its empty line, as a redirected run writes them.
std::string bannerBytes();

}  // namespace talmor::testing
