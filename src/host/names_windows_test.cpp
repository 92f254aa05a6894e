#include "host/names_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace talmor {
namespace {

TEST(WindowsNames, WellFormedTextsGoBothWaysUnchanged) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"MARPLEX.SCO", L"MARPLEX.SCO"},
      {"Hall of Fame for the month of December.txt", L"Hall of Fame for the month of December.txt"},
      {"Zo\xC3\xAB \xC3\x89t\xC3\xA9.sav", L"Zo\u00EB \u00C9t\u00E9.sav"},
      {"\xE2\x94\x80\xE2\x95\x90", L"\u2500\u2550"},
      {"\xF0\x9F\x8E\xB2.USR", std::wstring{wchar_t(0xD83C), wchar_t(0xDFB2)} + L".USR"},
      {"\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
      // An unpaired surrogate, which a name on Windows may hold, in three bytes of its own.
      {"A\xED\xA0\x80"
       "B",
       std::wstring{L'A', wchar_t(0xD800), L'B'}},
      {"\xED\xBF\xBF", std::wstring{wchar_t(0xDFFF)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::wstring wide = L"left";
    ASSERT_TRUE(utf8ToUtf16(c.utf8, wide));
    EXPECT_EQ(wide, c.wide);
    EXPECT_EQ(utf16ToUtf8(c.wide), c.utf8);
  }
}

TEST(WindowsNames, MalformedUtf8IsRefusedAndLeavesTheResultAlone) {
  const std::string cases[] = {
      "\x81",                  // a code page 437 byte, not UTF-8
      "MARPLEX\xFF.SCO",       // a byte UTF-8 never has
      "\xC0\xAF",              // "/" in two bytes
      "\xE0\x80\xAF",          // "/" in three bytes
      "\xE2\x82",              // cut off
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five bytes
      "A\xC3",                 // cut off at the end
      "\xC3\x28",              // a lead byte without its continuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    std::wstring wide = L"left";
    EXPECT_FALSE(utf8ToUtf16(c, wide));
    EXPECT_EQ(wide, L"left");
  }
}

TEST(WindowsNames, ASingleNameReachesNoOtherDirectoryDriveOrStream) {
  const struct {
    std::wstring name;
    bool single;
  } cases[] = {
      {L"TALMOR.ASC", true},
      {L"long name with blanks.sav", true},
      {L"...SCO", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"DOORS\\X.SCO", false},
      {L"DOORS/X.SCO", false},
      {L"C:X.SCO", false},
      {L"X.SCO:hidden", false},
      {L"\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16ToUtf8(c.name));
    EXPECT_EQ(isSingleName(c.name), c.single);
  }
}

TEST(WindowsNames, NamesJoinTheirDirectoryWithOneBackslash) {
  EXPECT_EQ(joinName(L"\\\\?\\C:\\BBS\\DOORS", L"DOOR.CFG"), L"\\\\?\\C:\\BBS\\DOORS\\DOOR.CFG");
  EXPECT_EQ(joinName(L"\\\\?\\C:\\", L"DOOR.CFG"), L"\\\\?\\C:\\DOOR.CFG");
  EXPECT_EQ(joinName(L"\\\\?\\UNC\\bbs\\doors", L"*"), L"\\\\?\\UNC\\bbs\\doors\\*");
}

}  // namespace
}  // namespace talmor
