// The console of the process on Windows: standard input, output and error. On a console
// window the run writes in code page 437, the DOS program's, and gives the window its own code
// page back when it ends; a redirection gets the bytes unchanged, as on any other host.
#pragma once

#include "base/console.h"

namespace talmor {

class WindowsConsole final : public Console {
 public:
  // The process's standard handles.
  WindowsConsole();
  // The handles given, which stay the caller's.
  WindowsConsole(void* input, void* output, void* error);
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  // On a console window, the clear-screen sequence that clearScreen writes clears the window's
  // whole buffer and homes the cursor through the console's own calls, which every Windows
  // has; byte 7 sounds the bell. Every other byte is written as it is.
  void writeOutput(std::string_view bytes) override;
  bool outputIsDisplay() const override { return outputIsDisplay_; }
  bool inputIsTerminal() const override { return inputIsTerminal_; }
  void writeDiagnosticLine(std::string_view line) override;
  void writeReason(std::string_view reason) override;
  // CR LF, as Notepad and every Windows tool that reads a log or a scheduler's output expect.
  std::string_view textLineEnd() const override { return "\r\n"; }
  // Reads the key from the console's input (a key pressed; Shift, Ctrl, Alt and the lock keys
  // alone do not count), waiting on the input handle for two minutes at the most.
  void waitForKey() override;
  // Ctrl+C and Ctrl+Break wait in a console control handler; released, a break that came in
  // the meantime ends the process as Windows' own handler does. Closing the window, logging
  // off or shutting down waits for the release, as long as Windows lets it.
  void holdBreak() override;
  void releaseBreak() override;

 private:
  void writeAll(void* handle, std::string_view bytes);
  void clearDisplay();

  void* input_;
  void* output_;
  void* error_;
  bool outputIsDisplay_;
  bool inputIsTerminal_;
  bool errorIsSeparate_;
  bool holding_ = false;
};

}  // namespace talmor
