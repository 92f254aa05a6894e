// The console of the process: standard input, output and error.
#pragma once

#include "base/console.h"

namespace talmor {

// Readies the process before anything else runs: each of the standard descriptors 0, 1 and 2
// that is closed is opened on /dev/null, so that no file the run opens can become standard
// output or error and take the console's lines; and a file-size limit makes a write fail
// (EFBIG, reported like a full disk) instead of killing the run by SIGXFSZ half-way through
// the bulletins. False when /dev/null cannot be opened.
bool prepareProcess();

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
