// The web page as a browser reads it: headless Chromium loads the page a run wrote, and the
// document it builds holds only the elements the program writes, and the bulletin's text; and
// as it draws it: rows of block art touch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "bulletins/web_page.h"
#include "support/png_image.h"
#include "support/run_harness.h"
#include "support/temp_directory.h"
#include "support/web_page_door.h"
#include "test_machine.h"

extern char** environ;

namespace talmor {
namespace {

using testing::readFile;
using testing::writeFile;

// What the browser made of the page: every element and attribute, and the text.
struct Document {
  std::multiset<std::string> elements;
  std::set<std::string> attributes;
  std::string preText;        // the text of the pre, character references resolved
  std::string otherBodyText;  // the body's text outside it
  std::string problem;        // what could not be read, when anything could not
};

// The text `text` with the character references that a serialised document holds resolved.
std::string resolved(const std::string& text, std::string& problem) {
  static const std::map<std::string, std::string> references = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xc2\xa0"}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '&') {
      out += text[at++];
      continue;
    }
    const std::size_t end = text.find(';', at);
    const auto known = end == std::string::npos ? references.end()
                                                : references.find(text.substr(at, end - at + 1));
    if (known == references.end()) {
      problem = "an unknown reference at " + text.substr(at, 10);
      return out;
    }
    out += known->second;
    at = end + 1;
  }
  return out;
}

// Reads the document as Chromium's --dump-dom serialises it.
Document readDocument(const std::string& dump) {
  Document document;
  std::vector<std::string> open;
  const std::string doctype = "<!DOCTYPE html>";
  std::size_t at = dump.starts_with(doctype) ? doctype.size() : 0;
  const auto inside = [&](const char* name) {
    return std::find(open.begin(), open.end(), name) != open.end();
  };
  while (at < dump.size() && document.problem.empty()) {
    if (dump[at] != '<') {
      const std::size_t end = std::min(dump.find('<', at), dump.size());
      const std::string text = resolved(dump.substr(at, end - at), document.problem);
      if (inside("pre")) {
        document.preText += text;
      } else if (inside("body")) {
        document.otherBodyText += text;
      }
      at = end;
      continue;
    }
    const std::size_t end = dump.find('>', at);
    if (end == std::string::npos || dump.compare(at, 4, "<!--") == 0) {
      document.problem = "markup that is no element at " + dump.substr(at, 20);
      break;
    }
    std::string tag = dump.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.starts_with('/')) {
      if (open.empty() || open.back() != tag.substr(1)) {
        document.problem = "an end tag out of place: " + tag;
      } else {
        open.pop_back();
      }
      continue;
    }
    const std::string name = tag.substr(0, tag.find(' '));
    document.elements.insert(name);
    for (std::size_t space = tag.find(' '); space != std::string::npos;
         space = tag.find(' ', tag.find('"', tag.find('"', space) + 1))) {
      document.attributes.insert(tag.substr(space + 1, tag.find('=', space) - space - 1));
    }
    if (name == "style" || name == "title") {
      const std::string close = "</" + name + ">";
      at = dump.find(close, at);
      if (at == std::string::npos) break;
      at += close.size();
    } else if (name != "meta") {
      open.push_back(name);
    }
  }
  if (!open.empty() && document.problem.empty()) document.problem = "unclosed " + open.back();
  return document;
}

// Runs the browser with `request` (what to do, and the page's address), its standard output to
// `output`, with a profile and home of its own in `profile`; everything it started is ended
// before this returns.
int runBrowser(const std::vector<std::string>& request, const std::string& output,
               const std::string& profile) {
  std::vector<std::string> arguments = {TALMOR_CHROMIUM,
                                        "--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile};
  if (::geteuid() == 0) arguments.push_back("--no-sandbox");  // its sandbox refuses root
  arguments.insert(arguments.end(), request.begin(), request.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    if (!setting.starts_with("HOME=") && !setting.starts_with("XDG_"))
      environment.push_back(setting);
  }
  for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="}) {
    environment.push_back(name + profile);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // its processes, one group
  pid_t browser = -1;
  const int spawned =
      posix_spawn(&browser, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  // Only a guard against a hang.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(browser, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-browser, SIGKILL);  // whatever of its group is left
  if (ended == 0) ::waitpid(browser, &status, 0);
  // Gone before the test goes on, as far as a few seconds allow.
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::kill(-browser, 0) == 0 && std::chrono::steady_clock::now() < gone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the browser on the page `url`, its document to `dump`.
int dumpDocument(const std::string& url, const std::string& dump, const std::string& profile) {
  return runBrowser({"--dump-dom", url}, dump, profile);
}

// What a screenshot shows of block art: the bands of rows with anything drawn, and the seams,
// gaps in a column narrower than a quarter of a line between two things drawn.
struct BlockArt {
  int bands = 0;
  int seams = 0;
  std::string firstSeam;  // where the first one is, "x,y"
};

BlockArt measureBlockArt(const testing::PngImage& image, int lineHeight) {
  const auto drawn = [&](int x, int y) {
    const testing::Pixel& pixel = image.at(x, y);
    return std::max({pixel.red, pixel.green, pixel.blue}) >= 0x60;
  };
  BlockArt art;
  for (int x = 0; x < image.width; ++x) {
    int lastDrawn = -1;
    for (int y = 0; y < image.height; ++y) {
      if (!drawn(x, y)) continue;
      const int gap = y - lastDrawn - 1;
      if (lastDrawn >= 0 && gap > 0 && gap < lineHeight / 4) {
        if (art.seams++ == 0) art.firstSeam = std::to_string(x) + "," + std::to_string(y - gap);
        break;  // one seam for each column
      }
      lastDrawn = y;
    }
  }
  bool inBand = false;
  for (int y = 0; y < image.height; ++y) {
    bool any = false;
    for (int x = 0; x < image.width && !any; ++x) any = drawn(x, y);
    if (any && !inBand) ++art.bands;
    inBand = any;
  }
  return art;
}

TEST(Browser, ThePageHoldsOnlyItsOwnElementsAndTheBulletinsText) {
  testing::RunHarness door;
  testing::writeWebPageDoor(door);
  ASSERT_EQ(door.runCommand({"--html", "MARPLEX", "DOOR.CFG"}, "04-01-1993").status, 0);
  ASSERT_EQ(readFile(door.file("TALMOR.ANS")), testing::redrawnBulletinAfterMarch);

  testing::TempDirectory profile;
  testing::TempDirectory output;
  ASSERT_EQ(dumpDocument("file://" + door.file("TALMOR.HTM"), output / "dump.html", profile.path()),
            0);
  const Document document = readDocument(readFile(output / "dump.html"));
  ASSERT_EQ(document.problem, "");
  std::set<std::string> kinds(document.elements.begin(), document.elements.end());
  EXPECT_EQ(kinds, (std::set<std::string>{"html", "head", "meta", "title", "style", "body", "pre",
                                          "span"}));
  for (const char* once : {"html", "head", "meta", "title", "style", "body", "pre"}) {
    EXPECT_EQ(document.elements.count(once), 1u) << once;
  }
  EXPECT_EQ(document.attributes, (std::set<std::string>{"lang", "charset", "class"}));
  EXPECT_EQ(document.preText, testing::redrawnPageText());
  EXPECT_EQ(document.otherBodyText.find_first_not_of('\n'), std::string::npos)
      << document.otherBodyText;
}

// Rows of full blocks, of lower half blocks over upper ones, of box characters and of a
// background touch, as on a DOS screen; a blinking character keeps its background while it
// is hidden, as the browser draws it 1.7 seconds on (of its time, run as fast as it can). The
// page is drawn four times as large as it is given, so that a seam is four pixels at least.
TEST(Browser, RowsOfBlockArtTouch) {
  constexpr int scale = 4;
  const std::string blocks = "\x1b[1;37m" + std::string(8, '\xdb') + "\x1b[0m\r\n";
  const std::string boxes = "\x1b[1;36m\xba \xb3 \xc5 \xdd\xde\x1b[0m\r\n";
  const std::string background = "\x1b[44m" + std::string(8, ' ') + "\x1b[0m\r\n";
  const std::string blinking = "\x1b[5;44mBLINKING\x1b[0m\r\n";
  const std::string bulletin = blocks + blocks + blocks + "\r\n" + "\x1b[1;37m" +
                               std::string(8, '\xdc') + "\r\n" + std::string(8, '\xdf') +
                               "\x1b[0m\r\n\r\n" + boxes + boxes + boxes + "\r\n" + background +
                               background + background + "\r\n" + blinking + blinking;
  testing::TempDirectory profile;
  testing::TempDirectory output;
  writeFile(output / "TALMOR.HTM", webPageOf(bulletin));
  const std::string screenshot = output / "screenshot.png";
  ASSERT_EQ(runBrowser({"--hide-scrollbars", "--window-size=200,320", "--virtual-time-budget=1700",
                        "--force-device-scale-factor=" + std::to_string(scale),
                        "--screenshot=" + screenshot, "file://" + output / "TALMOR.HTM"},
                       "/dev/null", profile.path()),
            0);
  const testing::PngImage image = testing::decodePng(readFile(screenshot));
  ASSERT_EQ(image.problem, "");
  ASSERT_EQ(image.width, 200 * scale);
  // A line of Chromium's monospace font, 13 pixels, at the least.
  const BlockArt art = measureBlockArt(image, 13 * scale);
  EXPECT_EQ(art.seams, 0) << "the first at " << art.firstSeam;
  EXPECT_EQ(art.bands, 5);  // the blinking rows included
}

}  // namespace
}  // namespace talmor
