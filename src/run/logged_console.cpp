#include "run/logged_console.h"

#include "base/clock.h"
#include "base/visible_bytes.h"
#include "files/text/run_log.h"

namespace talmor {

namespace {

// A console line as the log takes it: its line end and leading blanks left out.
std::string loggedText(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto text = line.find_first_not_of(' ');
  return text == std::string_view::npos ? std::string() : visibleLine(line.substr(text));
}

}  // namespace

void LoggedConsole::writeOutput(std::string_view bytes) {
  console_.writeOutput(bytes);
  for (const char c : bytes) {
    if (c != '\n') {
      // A line's time is when it began to show.
      if (partial_.empty()) partialStart_ = clock_.timeStamp() + " " + game_ + " ";
      partial_ += c;
      continue;
    }
    if (const std::string text = loggedText(partial_); !text.empty()) keep(partialStart_ + text);
    partial_.clear();
  }
}

void LoggedConsole::writeReason(std::string_view reason) {
  console_.writeReason(reason);
  std::string line = "talmor: ";
  line += reason;
  keep(clock_.timeStamp() + " " + game_ + " " + visibleLine(line));
}

void LoggedConsole::keep(std::string line) {
  if (log_ != nullptr) {
    write(line);
  } else {
    kept_.push_back(std::move(line));
  }
}

void LoggedConsole::write(const std::string& line) {
  if (!log_->isOpen()) return;
  if (const std::string why = log_->append(line); !why.empty()) console_.writeReason(why);
}

void LoggedConsole::startLog(RunLog& log) {
  log_ = &log;
  for (const std::string& line : kept_) write(line);
  kept_.clear();
}

void LoggedConsole::finish() {
  if (!partial_.empty()) {
    if (const std::string text = loggedText(partial_); !text.empty()) keep(partialStart_ + text);
    partial_.clear();
  }
  kept_.clear();
  if (log_ == nullptr) return;
  if (const std::string why = log_->close(); !why.empty()) console_.writeReason(why);
}

}  // namespace talmor
