// The Windows console on a console window (under Wine: started from a terminal).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host/console_windows.h"

namespace talmor {
namespace {

HANDLE openConsole(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

class ConsoleWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(input, INVALID_HANDLE_VALUE) << "no console: run from a terminal";
    ASSERT_NE(output, INVALID_HANDLE_VALUE) << "no console: run from a terminal";
  }
  void TearDown() override {
    ::CloseHandle(input);
    ::CloseHandle(output);
  }

  std::string row(SHORT y, DWORD length) const {
    std::string text(length, '\0');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterA(output, text.data(), length, COORD{0, y}, &read);
    text.resize(read);
    return text;
  }

  HANDLE input = openConsole(L"CONIN$");
  HANDLE output = openConsole(L"CONOUT$");
};

TEST_F(ConsoleWindow, TheRunWritesInCodePage437AndGivesTheWindowsOwnBack) {
  ASSERT_TRUE(::SetConsoleOutputCP(850));
  {
    WindowsConsole console(input, output, output);
    EXPECT_TRUE(console.outputIsDisplay());
    EXPECT_TRUE(console.inputIsTerminal());
    EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  }
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  ASSERT_TRUE(::SetConsoleOutputCP(437));
}

TEST_F(ConsoleWindow, TheClearScreenSequenceClearsTheWindowAndHomesTheCursor) {
  WindowsConsole console(input, output, output);
  console.writeOutput("stale text\r\nmore\r\n");
  console.writeOutput("x\x1b[2J\x1b[Hyz");
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(output, &screen));
  EXPECT_EQ(screen.dwCursorPosition.X, 2);
  EXPECT_EQ(screen.dwCursorPosition.Y, 0);
  EXPECT_EQ(row(0, 12), "yz          ");
  EXPECT_EQ(row(1, 12), "            ");
}

}  // namespace
}  // namespace talmor
