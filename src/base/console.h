// The console: where the run says what it does (and, with --log, what its log is made of).
// Writing to it never fails.
#pragma once

#include <string_view>

namespace talmor {

// What the run needs of the console device. Implementations swallow every write error: a
// closed pipe or a full disk behind a redirection must not end the run.
class Console {
 public:
  virtual ~Console() = default;

  // Writes the bytes to standard output unchanged.
  virtual void writeOutput(std::string_view bytes) = 0;
  // Writes bytes that control the display rather than show text (clearing it, the bell), to
  // standard output as writeOutput does; a log of the run's lines leaves them out.
  virtual void writeControl(std::string_view bytes) { writeOutput(bytes); }
  // Whether standard output is the display rather than a redirection.
  virtual bool outputIsDisplay() const = 0;
  // Whether standard input is the keyboard rather than a redirection.
  virtual bool inputIsTerminal() const = 0;
  // Writes one line to standard error when that is not the same file as standard output, so
  // that a scheduler that discards standard output still logs the failure. Otherwise nothing.
  virtual void writeDiagnosticLine(std::string_view line) = 0;
  // Writes "talmor: ", the reason and the line end to standard error, whatever standard output
  // is: why a run did nothing, or what it left, for cron mail and the system journal.
  virtual void writeReason(std::string_view reason) = 0;
  // How the host's own text lines end, which ends the lines of standard error, of the help and
  // of the log: a line feed, or CR LF on Windows. The console lines end with CR LF everywhere.
  virtual std::string_view textLineEnd() const { return "\n"; }
  // Pauses briefly, discards typed-ahead keys, waits for one key without echo (for two
  // minutes at the most) and discards any further keys.
  virtual void waitForKey() = 0;
  // From holdBreak to releaseBreak the operator's break (and a request to terminate) waits,
  // so that it cannot stop the run half-way through the bulletins or the reset; released, it
  // takes effect as usual.
  virtual void holdBreak() = 0;
  virtual void releaseBreak() = 0;
};

// Writes the text and the line end (CR LF). A CR or LF inside the text is written as CR LF too.
void writeConsoleLine(Console& console, std::string_view text);
// Writes `text`, lines ended by line feeds, to standard output with the host's line ends.
void writeTextLines(Console& console, std::string_view text);
// Clears the display and homes the cursor; a redirected standard output receives nothing.
void clearScreen(Console& console);
// Writes byte 7, on the display and into a redirection alike.
void soundBell(Console& console);

}  // namespace talmor
