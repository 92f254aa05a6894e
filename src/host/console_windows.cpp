#include "host/console_windows.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace talmor {

namespace {

constexpr DWORD keyWaitMilliseconds = 120 * 1000;
constexpr std::string_view clearSequence = "\x1b[2J\x1b[H";
constexpr UINT dosCodePage = 437;

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool sameFile(HANDLE first, HANDLE second) {
  if (first == second) return true;
  if (isConsole(first) && isConsole(second)) return true;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  if (!::GetFileInformationByHandle(first, &a) || !::GetFileInformationByHandle(second, &b)) {
    return false;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The console window's own output code page, given back however the process ends: by the
// destructor, or by a control handler that Windows calls before its own ends the process.
std::atomic<UINT> savedCodePage{0};

void restoreCodePage() {
  const UINT codePage = savedCodePage.exchange(0);
  if (codePage != 0) ::SetConsoleOutputCP(codePage);
}

BOOL WINAPI restoreBeforeEnd(DWORD) {
  restoreCodePage();
  return FALSE;  // Windows' own handler goes on to end the process
}

// The break held: what came in, and the event that lets a waiting close or shutdown go on.
std::atomic<bool> breakPending{false};
HANDLE releasedEvent = nullptr;

BOOL WINAPI holdAndRemember(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    breakPending = true;
    return TRUE;
  }
  // Closing the window, logging off or shutting down: the process ends when this returns, or
  // when Windows stops waiting for it.
  if (releasedEvent != nullptr) ::WaitForSingleObject(releasedEvent, INFINITE);
  return FALSE;
}

bool isModifierAlone(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

WindowsConsole::WindowsConsole()
    : WindowsConsole(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                     ::GetStdHandle(STD_ERROR_HANDLE)) {}

WindowsConsole::WindowsConsole(void* input, void* output, void* error)
    : input_(input),
      output_(output),
      error_(error),
      outputIsDisplay_(isConsole(output)),
      inputIsTerminal_(isConsole(input)),
      errorIsSeparate_(!sameFile(output, error)) {
  if (outputIsDisplay_) {
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage != 0 && codePage != dosCodePage && ::SetConsoleOutputCP(dosCodePage)) {
      savedCodePage = codePage;
      ::SetConsoleCtrlHandler(restoreBeforeEnd, TRUE);
    }
  }
}

WindowsConsole::~WindowsConsole() {
  releaseBreak();
  if (savedCodePage != 0) {
    restoreCodePage();
    ::SetConsoleCtrlHandler(restoreBeforeEnd, FALSE);
  }
}

void WindowsConsole::writeAll(void* handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD asked = bytes.size() < 65536 ? static_cast<DWORD>(bytes.size()) : 65536;
    DWORD written = 0;
    // The console never fails: what it cannot take is dropped.
    if (!::WriteFile(handle, bytes.data(), asked, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void WindowsConsole::clearDisplay() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!::GetConsoleScreenBufferInfo(output_, &screen)) return;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  ::FillConsoleOutputCharacterA(output_, ' ', cells, home, &done);
  ::FillConsoleOutputAttribute(output_, screen.wAttributes, cells, home, &done);
  ::SetConsoleCursorPosition(output_, home);
}

void WindowsConsole::writeOutput(std::string_view bytes) {
  if (!outputIsDisplay_) {
    writeAll(output_, bytes);
    return;
  }
  for (;;) {
    const std::size_t clear = bytes.find(clearSequence);
    if (clear == std::string_view::npos) break;
    writeAll(output_, bytes.substr(0, clear));
    clearDisplay();
    bytes.remove_prefix(clear + clearSequence.size());
  }
  writeAll(output_, bytes);
}

void WindowsConsole::writeDiagnosticLine(std::string_view line) {
  if (!errorIsSeparate_) return;
  std::string text(line);
  text += textLineEnd();
  writeAll(error_, text);
}

void WindowsConsole::writeReason(std::string_view reason) {
  std::string text = "talmor: ";
  text += reason;
  text += textLineEnd();
  writeAll(error_, text);
}

void WindowsConsole::waitForKey() {
  ::Sleep(500);
  if (!inputIsTerminal_) return;
  ::FlushConsoleInputBuffer(input_);
  const ULONGLONG deadline = ::GetTickCount64() + keyWaitMilliseconds;
  bool pressed = false;
  while (!pressed) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) break;
    if (::WaitForSingleObject(input_, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) break;
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!::ReadConsoleInputW(input_, records, 16, &count)) break;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (key.bKeyDown && !isModifierAlone(key)) pressed = true;
    }
  }
  ::FlushConsoleInputBuffer(input_);
}

void WindowsConsole::holdBreak() {
  if (holding_) return;
  breakPending = false;
  if (releasedEvent == nullptr) releasedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (releasedEvent != nullptr) ::ResetEvent(releasedEvent);
  holding_ = ::SetConsoleCtrlHandler(holdAndRemember, TRUE) != 0;
}

void WindowsConsole::releaseBreak() {
  if (!holding_) return;
  holding_ = false;
  ::SetConsoleCtrlHandler(holdAndRemember, FALSE);
  if (releasedEvent != nullptr) ::SetEvent(releasedEvent);
  if (breakPending.exchange(false)) {
    restoreCodePage();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

}  // namespace talmor
