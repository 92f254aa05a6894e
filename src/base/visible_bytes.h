// Bytes shown so that every one of them can be seen and told apart, for a dry run's listing
// and for reasons on standard error.
#pragma once

#include <string>
#include <string_view>

namespace talmor {

// Bytes 32 to 126 stand for themselves, except the backslash, which is shown as "\\"; every
// other byte is shown as "\x" and two lower-case hexadecimal digits (escape is "\x1b", CR LF
// is "\x0d\x0a"). The shown text can be turned back into the bytes without doubt.
std::string visibleBytes(std::string_view bytes);

// A line whose names were made visible already (a console line, a reason): every byte outside
// 32 to 126 shown as visibleBytes shows it, a backslash left as it is, so that the line reads
// as the console shows it and no byte of it can act on a terminal.
std::string visibleLine(std::string_view line);

}  // namespace talmor
