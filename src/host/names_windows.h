// Names on Windows: the program's byte texts are UTF-8, the wide-character calls of Windows take
// UTF-16. A name keeps its long form and its spelling: nothing is shortened to 8.3 or re-cased.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

// The UTF-16 form of the UTF-8 text `utf8` into `wide`: false, with `wide` unchanged, when the
// text is not well-formed (an overlong or cut-off sequence, a value above U+10FFFF). A
// surrogate encoded on its own (as utf16ToUtf8 gives an unpaired one) comes back as itself, so
// that every name a directory search yields can be opened again.
bool utf8ToUtf16(std::string_view utf8, std::wstring& wide);

// The UTF-8 form of the UTF-16 text `wide`. An unpaired surrogate, which Windows allows in a
// name, is encoded on its own in three bytes (as WTF-8 does), so that nothing is lost.
std::string utf16ToUtf8(std::wstring_view wide);

// Whether `name` can be a file's name inside a directory: not empty, not "." or "..", and no
// "\", "/" or ":" (which would reach another directory, a drive or a file's alternate stream).
bool isSingleName(std::wstring_view name);

// The path of the file `name` in the directory `directory`: the two joined by one "\".
std::wstring joinName(std::wstring_view directory, std::wstring_view name);

}  // namespace talmor
