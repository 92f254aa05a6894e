// The console of a run that keeps a log (--log): what it writes passes on unchanged, and each
// console line and each reason line is kept for the log, with the time and the game.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"

namespace talmor {

class Clock;
class RunLog;

// A log line is the local time stamp (Clock::timeStamp), a blank, the game's code ("-" before
// the run knows its game), a blank and the line, every byte visible (visibleLine):
// "2026-12-01T06:00:00+01:00 MARPLEX >> Removing old files". A console line is what standard
// output shows up to its line end, its leading blanks (the banner's centring, an indent) left
// out; a line with nothing else, and the bytes that control the display, are not logged. A
// reason line is logged as standard error shows it, "talmor: " in front. Lines met before the
// log is open are kept, with the time they were met, and written once it is.
class LoggedConsole final : public Console {
 public:
  LoggedConsole(Console& console, const Clock& clock) : console_(console), clock_(clock) {}

  void writeOutput(std::string_view bytes) override;
  void writeControl(std::string_view bytes) override { console_.writeControl(bytes); }
  bool outputIsDisplay() const override { return console_.outputIsDisplay(); }
  bool inputIsTerminal() const override { return console_.inputIsTerminal(); }
  void writeDiagnosticLine(std::string_view line) override { console_.writeDiagnosticLine(line); }
  void writeReason(std::string_view reason) override;
  std::string_view textLineEnd() const override { return console_.textLineEnd(); }
  void waitForKey() override { console_.waitForKey(); }
  void holdBreak() override { console_.holdBreak(); }
  void releaseBreak() override { console_.releaseBreak(); }

  // The game the run is for, named in every line from now on.
  void setGame(std::string code) { game_ = std::move(code); }

  // Writes the lines kept so far to `log`, open, and every line from now on, until a write
  // fails: its reason line then goes to standard error, and nothing more to the log.
  void startLog(RunLog& log);
  // The end of the run: a console line not ended yet is logged, and the log closed (a close
  // that fails is said on standard error). Lines of a log never opened are dropped.
  void finish();

 private:
  void keep(std::string line);  // a whole log line
  void write(const std::string& line);

  Console& console_;
  const Clock& clock_;
  std::string game_ = "-";
  std::string partial_;       // a console line not ended yet
  std::string partialStart_;  // its time stamp and game
  std::vector<std::string> kept_;
  RunLog* log_ = nullptr;
};

}  // namespace talmor
