#include "base/words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace talmor {
namespace {

TEST(Words, ALineSplitsAtBlanksAndTabs) {
  const struct {
    const char* line;
    std::vector<std::string_view> words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"1: FLOCK  ADVISORY  WRITE 4711 fe:00:5308417 0 EOF", {"1:", "FLOCK", "ADVISORY", "WRITE",
                                                              "4711", "fe:00:5308417", "0", "EOF"}},
      {"lock:\t1: POSIX", {"lock:", "1:", "POSIX"}},
      {"  leading and trailing  ", {"leading", "and", "trailing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(wordsOf(c.line), c.words);
  }
}

TEST(Words, ATextSplitsIntoLinesAtEachLineFeed) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
    std::vector<std::string_view> kept;
  } cases[] = {
      {"", {}, {}},
      {"\n", {""}, {"\n"}},
      {"one", {"one"}, {"one"}},
      {"one\n", {"one"}, {"one\n"}},
      {"one\n\ntwo", {"one", "", "two"}, {"one\n", "\n", "two"}},
      {"GID_MIN 1000\r\nGID_MAX 6\n\n", {"GID_MIN 1000\r", "GID_MAX 6", ""},
       {"GID_MIN 1000\r\n", "GID_MAX 6\n", "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(linesOf(c.text), c.lines);
    EXPECT_EQ(linesOf(c.text, LineFeed::Kept), c.kept);
  }
}

TEST(Words, ANumberIsTheWholeTextInItsBase) {
  std::uint32_t value = 7;
  EXPECT_TRUE(parseNumber("fe", value, 16));
  EXPECT_EQ(value, 0xfeu);
  EXPECT_TRUE(parseNumber("5308417", value, 10));
  EXPECT_EQ(value, 5308417u);
  for (const char* wrong : {"", "-1", "12x", " 12", "4294967296"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(parseNumber(wrong, value, 10));
  }
}

}  // namespace
}  // namespace talmor
