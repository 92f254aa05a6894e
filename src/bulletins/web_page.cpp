#include "bulletins/web_page.h"

#include <algorithm>
#include <vector>

#include "bulletins/cp437_table.h"
#include "files/sauce_record.h"

namespace talmor {

namespace {

constexpr char escape = '\x1b';
constexpr char endOfText = '\x1a';
constexpr int screenWidth = 80;
constexpr int largestParameter = 9999;  // a larger one means no more than this here

constexpr std::string_view pageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Hall of Fame</title>\n"
    "<style>\n"
    "body{margin:0;padding:1em;background:#000;color:#aaa}\n"
    "pre{margin:0;font-family:monospace;line-height:1.2}\n"
    ".f0{color:#000}.f1{color:#a00}.f2{color:#0a0}.f3{color:#a50}\n"
    ".f4{color:#00a}.f5{color:#a0a}.f6{color:#0aa}\n"
    ".f8{color:#555}.f9{color:#f55}.f10{color:#5f5}.f11{color:#ff5}\n"
    ".f12{color:#55f}.f13{color:#f5f}.f14{color:#5ff}.f15{color:#fff}\n"
    ".b1{background:#a00}.b2{background:#0a0}.b3{background:#a50}\n"
    ".b4{background:#00a}.b5{background:#a0a}.b6{background:#0aa}.b7{background:#aaa}\n"
    ".k{animation:k 1s step-end infinite}\n"
    "@keyframes k{50%{visibility:hidden}}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    // A line feed right after <pre> is not part of its text: this one keeps the bulletin's
    // own first line, empty or not.
    "<pre>\n";
constexpr std::string_view pageEnd = "</pre>\n</body>\n</html>\n";

// How the characters written from here look, as SGR sets it: colours 0 to 7 in ANSI's order.
struct Look {
  int foreground = 7;
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// The page's classes for `look`: empty for light grey on black, which needs no span.
std::string classesOf(const Look& look) {
  int foreground = look.reverse ? look.background : look.foreground;
  const int background = look.reverse ? look.foreground : look.background;
  if (look.bold) foreground += 8;
  std::string classes;
  if (foreground != 7) classes += " f" + std::to_string(foreground);
  if (background != 0) classes += " b" + std::to_string(background);
  if (look.blink) classes += " k";
  return classes.empty() ? classes : classes.substr(1);
}

void applySgr(Look& look, const std::vector<int>& parameters) {
  for (const int parameter : parameters) {
    if (parameter >= 30 && parameter <= 37) {
      look.foreground = parameter - 30;
    } else if (parameter >= 40 && parameter <= 47) {
      look.background = parameter - 40;
    } else if (parameter == 38 || parameter == 48) {
      return;  // the colours that follow are not this page's: their numbers are not SGR's
    } else if (parameter == 0) {
      look = Look{};
    } else if (parameter == 1 || parameter == 22) {
      look.bold = parameter == 1;
    } else if (parameter == 5 || parameter == 25) {
      look.blink = parameter == 5;
    } else if (parameter == 7 || parameter == 27) {
      look.reverse = parameter == 7;
    } else if (parameter == 39) {
      look.foreground = 7;
    } else if (parameter == 49) {
      look.background = 0;
    }
  }
}

// The text of the page's <pre>, as it is written.
class PreText {
 public:
  void character(unsigned char byte, const Look& look) {
    enter(classesOf(look));
    switch (byte) {
      case '<':
        text_ += "&lt;";
        break;
      case '>':
        text_ += "&gt;";
        break;
      case '&':
        text_ += "&amp;";
        break;
      case '"':
        text_ += "&quot;";
        break;
      case '\'':
        text_ += "&#39;";
        break;
      default:
        appendCp437AsUtf8(text_, byte);
    }
    ++column_;
  }
  // The cursor moved on: cells left as the cleared screen has them.
  void blanks(int count) {
    count = std::min(count, std::max(0, screenWidth - column_));
    if (count == 0) return;
    enter({});
    text_.append(static_cast<std::size_t>(count), ' ');
    column_ += count;
  }
  void lineEnd() {
    enter({});
    text_ += '\n';
    column_ = 0;
  }
  void clearScreen() { *this = PreText{}; }
  std::string finish() {
    enter({});
    return std::move(text_);
  }

 private:
  // What follows is written with `classes`: the span open is closed when they differ.
  void enter(const std::string& classes) {
    if (classes == open_) return;
    if (!open_.empty()) text_ += "</span>";
    if (!classes.empty()) text_ += "<span class=\"" + classes + "\">";
    open_ = classes;
  }

  std::string text_;
  std::string open_;  // the classes of the span open; empty when none is
  int column_ = 0;
};

// The bulletin's text: up to its first byte 26, and never its SAUCE record.
std::string_view textOf(std::string_view bulletin) {
  const std::size_t tail = std::min(bulletin.size(), longestSauceTrailer);
  if (const auto end = sauceTextEnd(bulletin.substr(bulletin.size() - tail))) {
    bulletin = bulletin.substr(0, bulletin.size() - tail + *end);
  }
  return bulletin.substr(0, bulletin.find(endOfText));
}

bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// The numbers of a sequence's parameters "1;33": each as far as largestParameter, an empty one
// 0. None when they hold anything but digits and semicolons (a private sequence's "?").
bool parametersOf(std::string_view text, std::vector<int>& numbers) {
  numbers.assign(1, 0);
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(largestParameter, numbers.back() * 10 + (c - '0'));
    } else {
      return false;
    }
  }
  return true;
}

// Acts on the control sequence with `parameters`, `intermediates` and `final`.
void controlSequence(std::string_view parameters, std::string_view intermediates, char final,
                     Look& look, PreText& pre) {
  std::vector<int> numbers;
  if (!intermediates.empty() || !parametersOf(parameters, numbers)) return;
  if (final == 'm') {
    applySgr(look, numbers);
  } else if (final == 'C') {
    pre.blanks(std::max(1, numbers.front()));
  } else if (final == 'J' && numbers.size() == 1 && numbers.front() == 2) {
    pre.clearScreen();
  }
}

}  // namespace

std::string webPageOf(std::string_view bulletin) {
  const std::string_view text = textOf(bulletin);
  Look look;
  PreText pre;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at++];
    if (c == escape) {
      if (at < text.size() && text[at] == '[') {
        // A sequence ends at its final byte; one broken off by any other byte is dropped, and
        // that byte is taken as it stands.
        const std::size_t start = ++at;
        while (at < text.size() && isParameterByte(text[at])) ++at;
        const std::size_t middle = at;
        while (at < text.size() && isIntermediateByte(text[at])) ++at;
        if (at < text.size() && isFinalByte(text[at])) {
          controlSequence(text.substr(start, middle - start), text.substr(middle, at - middle),
                          text[at], look, pre);
          ++at;
        }
      } else {
        while (at < text.size() && isIntermediateByte(text[at])) ++at;
        if (at < text.size() && text[at] >= 0x30 && text[at] <= 0x7E) ++at;
      }
    } else if (c == '\n' || (c == '\r' && at < text.size() && text[at] == '\n')) {
      if (c == '\r') ++at;
      pre.lineEnd();
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      pre.character(static_cast<unsigned char>(c), look);
    }
  }
  std::string page(pageStart);
  page += pre.finish();
  page += pageEnd;
  return page;
}

}  // namespace talmor
