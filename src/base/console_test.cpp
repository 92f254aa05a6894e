#include "base/console.h"

#include <gtest/gtest.h>

#include "support/captured_console.h"

namespace talmor {
namespace {

using testing::CapturedConsole;

TEST(ConsoleLine, EndsWithCrLfAndTurnsInnerLineEndsIntoCrLf) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"", "\r\n"},
      {">> Removing old files", ">> Removing old files\r\n"},
      {"a\rb", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\n\r\nb\r\n"},
      {"  lead and trail  ", "  lead and trail  \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CapturedConsole console;
    writeConsoleLine(console, c.text);
    EXPECT_EQ(console.output, c.bytes);
  }
}

TEST(ClearScreen, ActsOnTheDisplayOnly) {
  CapturedConsole redirected;
  clearScreen(redirected);
  EXPECT_EQ(redirected.output, "");

  CapturedConsole display;
  display.display = true;
  clearScreen(display);
  EXPECT_EQ(display.output, "\x1b[2J\x1b[H");
}

TEST(Bell, IsByteSevenWhetherOrNotRedirected) {
  for (const bool display : {false, true}) {
    CapturedConsole console;
    console.display = display;
    soundBell(console);
    EXPECT_EQ(console.output, "\a");
  }
}

}  // namespace
}  // namespace talmor
