// The console of the process: standard input, output and error.
#pragma once

#include "base/console.h"

namespace talmor {

class TerminalConsole final : public Console {
 public:
  TerminalConsole();

  void writeOutput(std::string_view bytes) override;
  bool outputIsDisplay() const override { return outputIsDisplay_; }
  bool inputIsTerminal() const override { return inputIsTerminal_; }
  void writeDiagnosticLine(std::string_view line) override;
  void writeReason(std::string_view reason) override;
  void waitForKey() override;
  void holdBreak() override;
  void releaseBreak() override;

 private:
  bool outputIsDisplay_;
  bool inputIsTerminal_;
  bool errorIsSeparate_;
  bool holding_ = false;
};

}  // namespace talmor
