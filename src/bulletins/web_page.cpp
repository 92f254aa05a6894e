#include "bulletins/web_page.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "bulletins/cp437_table.h"
#include "files/text/sauce_record.h"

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
    "pre{margin:0;font-family:monospace;line-height:1}\n"
    ".f0{color:#000}.f1{color:#a00}.f2{color:#0a0}.f3{color:#a50}\n"
    ".f4{color:#00a}.f5{color:#a0a}.f6{color:#0aa}\n"
    ".f8{color:#555}.f9{color:#f55}.f10{color:#5f5}.f11{color:#ff5}\n"
    ".f12{color:#55f}.f13{color:#f5f}.f14{color:#5ff}.f15{color:#fff}\n"
    ".b1{background:#a00}.b2{background:#0a0}.b3{background:#a50}\n"
    ".b4{background:#00a}.b5{background:#a0a}.b6{background:#0aa}.b7{background:#aaa}\n"
    ".k{animation:k 1s step-end infinite}\n"
    "@keyframes k{50%{color:transparent}}\n"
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

// One parameter of an SGR sequence applied to `look`. False for 38 and 48: the colours that
// follow are not this page's (their numbers are not SGR's), and end the sequence.
bool applySgr(Look& look, int parameter) {
  if (parameter >= 30 && parameter <= 37) {
    look.foreground = parameter - 30;
  } else if (parameter >= 40 && parameter <= 47) {
    look.background = parameter - 40;
  } else if (parameter == 38 || parameter == 48) {
    return false;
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
  return true;
}

// The text of the page, written to `write` in pieces of about `piece` bytes: the start of the
// page, the text of its <pre> and, at finish, the end.
class PageText {
 public:
  PageText(const PageWriter& write, std::size_t piece) : write_(write), piece_(piece) {
    text_ = pageStart;
  }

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
    pass();
  }
  // The cursor moved on: cells left as the cleared screen has them.
  void blanks(int count) {
    count = std::min(count, std::max(0, screenWidth - column_));
    if (count == 0) return;
    enter({});
    text_.append(static_cast<std::size_t>(count), ' ');
    column_ += count;
    pass();
  }
  void lineEnd() {
    enter({});
    text_ += '\n';
    column_ = 0;
    pass();
  }
  // The text is read from the last screen clear on, so that none follows; a bulletin that
  // gained one since it was first read gets its cursor back to the line's start.
  void clearScreen(std::int64_t, const Look&) { column_ = 0; }
  bool failed() const { return error_ != 0; }
  // The end of the page written: 0, or the errno of the first failure of the writer.
  int finish() {
    enter({});
    text_ += pageEnd;
    if (error_ == 0) error_ = write_(text_);
    text_.clear();
    return error_;
  }

 private:
  // What follows is written with `classes`: the span open is closed when they differ.
  void enter(const std::string& classes) {
    if (classes == open_) return;
    if (!open_.empty()) text_ += "</span>";
    if (!classes.empty()) text_ += "<span class=\"" + classes + "\">";
    open_ = classes;
  }
  // Hands the text on once it makes a piece.
  void pass() {
    if (text_.size() < piece_ || error_ != 0) return;
    error_ = write_(text_);
    text_.clear();
  }

  const PageWriter& write_;
  std::size_t piece_;
  std::string text_;  // written, not yet handed on
  std::string open_;  // the classes of the span open; empty when none is
  int column_ = 0;
  int error_ = 0;
};

// Where the text of the bulletin was last cleared, and its look there.
class LastClear {
 public:
  void character(unsigned char, const Look&) {}
  void blanks(int) {}
  void lineEnd() {}
  void clearScreen(std::int64_t offset, const Look& look) {
    offset_ = offset;
    look_ = look;
  }
  bool failed() const { return false; }
  std::int64_t offset() const { return offset_; }
  const Look& look() const { return look_; }

 private:
  std::int64_t offset_ = 0;
  Look look_;
};

// The bulletin's text from `start` to `end`, read a piece at a time, byte by byte; it ends
// early at a byte 26, or where reading fails.
class BulletinText {
 public:
  BulletinText(const BulletinReader& read, std::int64_t start, std::int64_t end, std::size_t piece)
      : read_(read), next_(start), end_(end), buffer_(piece, '\0') {}

  // The next byte, left to be read again; false at the end.
  bool peek(char& c) {
    if (at_ == filled_ && !fill()) return false;
    c = buffer_[at_];
    if (c == endOfText) {
      ended_ = true;
      return false;
    }
    return true;
  }
  void skip() { ++at_; }
  bool next(char& c) {
    if (!peek(c)) return false;
    skip();
    return true;
  }
  // The offset of the byte peek gives next.
  std::int64_t offset() const {
    return next_ - static_cast<std::int64_t>(filled_) + static_cast<std::int64_t>(at_);
  }
  int error() const { return error_; }

 private:
  bool fill() {
    if (ended_ || next_ >= end_) return false;
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(end_ - next_, static_cast<std::int64_t>(buffer_.size())));
    const std::int64_t got = read_(buffer_.data(), count, next_);
    if (got <= 0) {
      if (got < 0) error_ = errno != 0 ? errno : EIO;
      ended_ = true;
      return false;
    }
    next_ += got;
    filled_ = static_cast<std::size_t>(got);
    at_ = 0;
    return true;
  }

  const BulletinReader& read_;
  std::int64_t next_;  // where the next piece starts
  std::int64_t end_;
  std::string buffer_;
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// A control sequence's parameters "1;33" as they are read: each as far as largestParameter,
// an empty one 0; none count when they hold anything but digits and semicolons (a private
// sequence's "?"). Their colours are applied to a copy of the look as they come, so that a
// sequence of any length takes no more room.
class SequenceParameters {
 public:
  explicit SequenceParameters(const Look& look) : look_(look) {}

  void add(char c) {
    if (c == ';') {
      complete();
    } else if (c >= '0' && c <= '9') {
      number_ = std::min(largestParameter, number_ * 10 + (c - '0'));
    } else {
      valid_ = false;
    }
  }
  // Acts on the sequence that `final` ends.
  template <typename Sink>
  void act(char final, bool intermediates, Look& look, Sink& sink, std::int64_t after) {
    complete();
    if (intermediates || !valid_) return;
    if (final == 'm') {
      look = look_;
    } else if (final == 'C') {
      sink.blanks(std::max(1, first_));
    } else if (final == 'J' && count_ == 1 && first_ == 2) {
      sink.clearScreen(after, look);
    }
  }

 private:
  void complete() {
    if (count_ == 0) first_ = number_;
    if (count_ < 2) ++count_;
    if (colours_) colours_ = applySgr(look_, number_);
    number_ = 0;
  }

  Look look_;  // the look that the sequence sets, if it is SGR's
  bool colours_ = true;
  bool valid_ = true;
  int number_ = 0;
  int first_ = 0;
  int count_ = 0;  // as far as 2
};

// Reads `text` to its end, telling `sink` what it holds, in the look that `look` starts with.
template <typename Sink>
void readText(BulletinText& text, Look& look, Sink& sink) {
  char c = 0;
  char after = 0;
  while (!sink.failed() && text.next(c)) {
    if (c == escape) {
      if (text.peek(after) && after == '[') {
        // A sequence ends at its final byte; one broken off by any other byte is dropped, and
        // that byte is taken as it stands.
        text.skip();
        SequenceParameters parameters(look);
        while (text.peek(after) && isParameterByte(after)) {
          parameters.add(after);
          text.skip();
        }
        bool intermediates = false;
        while (text.peek(after) && isIntermediateByte(after)) {
          intermediates = true;
          text.skip();
        }
        if (text.peek(after) && isFinalByte(after)) {
          text.skip();
          parameters.act(after, intermediates, look, sink, text.offset());
        }
      } else {
        while (text.peek(after) && isIntermediateByte(after)) text.skip();
        if (text.peek(after) && after >= 0x30 && after <= 0x7E) text.skip();
      }
    } else if (c == '\n') {
      sink.lineEnd();
    } else if (c == '\r') {
      if (text.peek(after) && after == '\n') {
        text.skip();
        sink.lineEnd();
      }
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      sink.character(static_cast<unsigned char>(c), look);
    }
  }
}

// Where the text of the bulletin of `size` bytes ends: before a SAUCE record at its end, else
// at its end (a byte 26 in front of that ends it sooner).
std::optional<std::int64_t> textEnd(std::int64_t size, const BulletinReader& read, int& error) {
  const auto tail = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(longestSauceTrailer)));
  std::string end(tail, '\0');
  const std::int64_t got = read(end.data(), end.size(), size - static_cast<std::int64_t>(tail));
  if (got < 0) {
    error = errno != 0 ? errno : EIO;
    return std::nullopt;
  }
  end.resize(static_cast<std::size_t>(got));
  const std::int64_t start = size - static_cast<std::int64_t>(tail);
  if (const auto text = sauceTextEnd(end)) return start + static_cast<std::int64_t>(*text);
  return start + got;
}

}  // namespace

int writeWebPage(std::int64_t size, const BulletinReader& read, const PageWriter& write,
                 std::size_t piece) {
  piece = std::max<std::size_t>(piece, 1);
  int error = 0;
  const auto end = textEnd(size, read, error);
  if (!end) return error;
  LastClear clear;
  {
    BulletinText text(read, 0, *end, piece);
    Look look;
    readText(text, look, clear);
    if (text.error() != 0) return text.error();
  }
  BulletinText text(read, clear.offset(), *end, piece);
  Look look = clear.look();
  PageText page(write, piece);
  readText(text, look, page);
  if (text.error() != 0) return text.error();
  return page.finish();
}

std::string webPageOf(std::string_view bulletin) {
  std::string page;
  const BulletinReader read = [&](char* buffer, std::size_t count, std::int64_t offset) {
    const std::string_view piece = bulletin.substr(static_cast<std::size_t>(offset), count);
    std::copy(piece.begin(), piece.end(), buffer);
    return static_cast<std::int64_t>(piece.size());
  };
  const PageWriter write = [&](std::string_view piece) {
    page += piece;
    return 0;
  };
  writeWebPage(static_cast<std::int64_t>(bulletin.size()), read, write);
  return page;
}

}  // namespace talmor
