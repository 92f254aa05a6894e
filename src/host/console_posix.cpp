#include "host/console_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace talmor {

namespace {

constexpr int keyWaitMilliseconds = 120 * 1000;

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the console never fails: what it cannot take is dropped
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool sameFile(int first, int second) {
  struct stat a {};
  struct stat b {};
  if (::fstat(first, &a) != 0 || ::fstat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The terminal settings in force before the key wait, put back by the signal handler too, so
// that no way out of the wait leaves the operator's terminal without echo.
struct termios savedSettings {};
volatile sig_atomic_t settingsChanged = 0;

void restoreTerminal() {
  if (settingsChanged != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    settingsChanged = 0;
  }
}

extern "C" void restoreAndResignal(int signal) {
  restoreTerminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int waitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t breakSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : waitSignals) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

bool prepareProcess() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
  return true;
}

TerminalConsole::TerminalConsole()
    : outputIsDisplay_(::isatty(STDOUT_FILENO) == 1),
      inputIsTerminal_(::isatty(STDIN_FILENO) == 1),
      errorIsSeparate_(!sameFile(STDOUT_FILENO, STDERR_FILENO)) {
  // A reader that went away must not end the run: the write fails instead, and is dropped.
  ::signal(SIGPIPE, SIG_IGN);
}

void TerminalConsole::writeOutput(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

void TerminalConsole::writeDiagnosticLine(std::string_view line) {
  if (!errorIsSeparate_) return;
  std::string text(line);
  text += '\n';
  writeAll(STDERR_FILENO, text);
}

void TerminalConsole::writeReason(std::string_view reason) {
  std::string text = "talmor: ";
  text += reason;
  text += '\n';
  writeAll(STDERR_FILENO, text);
}

void TerminalConsole::waitForKey() {
  const struct timespec pause { 0, 500 * 1000 * 1000 };
  ::nanosleep(&pause, nullptr);
  if (::tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;

  struct sigaction handler {};
  handler.sa_handler = restoreAndResignal;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous[std::size(waitSignals)]{};
  for (std::size_t i = 0; i < std::size(waitSignals); ++i) {
    ::sigaction(waitSignals[i], &handler, &previous[i]);
  }

  struct termios raw = savedSettings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  settingsChanged = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ::tcflush(STDIN_FILENO, TCIFLUSH);

  struct pollfd input {
    STDIN_FILENO, POLLIN, 0
  };
  int ready;
  do {
    ready = ::poll(&input, 1, keyWaitMilliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0) {
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
  }
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  restoreTerminal();
  for (std::size_t i = 0; i < std::size(waitSignals); ++i) {
    ::sigaction(waitSignals[i], &previous[i], nullptr);
  }
}

}  // namespace talmor

namespace talmor {

void TerminalConsole::holdBreak() {
  const sigset_t signals = breakSignals();
  holding_ = ::sigprocmask(SIG_BLOCK, &signals, nullptr) == 0;
}

void TerminalConsole::releaseBreak() {
  if (!holding_) return;
  holding_ = false;
  const sigset_t signals = breakSignals();
  ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace talmor
