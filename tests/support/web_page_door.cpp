#include "support/web_page_door.h"

#include "bulletins/cp437_table.h"
#include "support/temp_directory.h"

namespace talmor::testing {

const std::string pageHead =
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
    "<pre>\n";
const std::string pageTail = "</pre>\n</body>\n</html>\n";

const std::string redrawnBulletin =
    "\x1b[2J\x1b[0;1;44;37m\xc9\xcd\xcd\xbb\x1b[0m\x1b[5C\x1b[5;31mHALL\x1b[25m\x1b[7m OF FAME "
    "\x1b[27m\r\n"
    "\x1b[?25l\x1b[1A\x1b[2B\x1b[32m\xba <&> \"'\" \xba\x1b[m\r\n"
    "\x1b[s\x1b[10;1H\x1b[u\x1b[22;39;49m\xb0\xb1\xb2\xdb\r\n";

const std::string redrawnBulletinAfterMarch =
    redrawnBulletin + std::string(23, ' ') +
    "\x1b[1;33m03/93  \x1b[1;36mBOB <B> & \"AL\".'JO'.\xc9\xcd\xbb.\x82\x84  \x1b[1;37m875\r\n";

void writeWebPageDoor(RunHarness& door) {
  door.writeExampleDoor();
  writeFile(door.file("MARPLEX.SCO"), "Bob <B> & \"Al\" 'Jo' \xc9\xcd\xbb \x82\x84,875\r\n");
  writeFile(door.file("TALMOR.ASC"), "OLD\r\n");
  writeFile(door.file("TALMOR.ANS"), redrawnBulletin);
}

std::string redrawnPageText() {
  std::string text;
  for (const std::string& line :
       {std::string("\xc9\xcd\xcd\xbb     HALL OF FAME "), std::string("\xba <&> \"'\" \xba"),
        std::string("\xb0\xb1\xb2\xdb"),
        std::string(23, ' ') + "03/93  BOB <B> & \"AL\".'JO'.\xc9\xcd\xbb.\x82\x84  875"}) {
    text += cp437ToUtf8(line) + "\n";
  }
  return text;
}

}  // namespace talmor::testing
