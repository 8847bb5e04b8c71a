// Outside text quoted in a message, made safe to show.
#pragma once

#include <string>
#include <string_view>

namespace pelvan {

// `text` with every byte that is not printable written as \xNN (two upper-case hex digits):
// control bytes (below 0x20, and 0x7F), the two bytes of a control character from the UTF-8
// range U+0080..U+009F, and every byte from 0x80 up that is not part of a valid UTF-8
// sequence. Printable ASCII and valid UTF-8 (Polish letters, for one) stay as they are.
std::string printableText(std::string_view text);

// True when `text` is valid UTF-8 (no overlong form, surrogate or code point above U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace pelvan
