// The door of the web page's tests: a champion whose name holds markup, quotes and CP437
// bytes, and an ANSI bulletin that its sysop redrew with other SGR codes and cursor moves.
#pragma once

#include <string>

#include "support/run_harness.h"

namespace talmor::testing {

// The bytes of every web page in front of the text of its <pre>, and behind it.
extern const std::string pageHead;
extern const std::string pageTail;

// The example door with that champion, TALMOR.ASC present (so that no header is added) and
// TALMOR.ANS redrawn (redrawnBulletin).
void writeWebPageDoor(RunHarness& door);

// TALMOR.ANS as the sysop left it, and as the run of 04-01-1993 leaves it.
extern const std::string redrawnBulletin;
extern const std::string redrawnBulletinAfterMarch;

// The text a browser shows of the page of redrawnBulletinAfterMarch, in UTF-8: its lines, each
// character as code page 437 has it, each ended by a line feed.
std::string redrawnPageText();

}  // namespace talmor::testing
