// The encodings of the text files an operator gives the gateway, made into the program's text
// (UTF-8): a file may come from an old plant PC, saved in Windows-1250.
#pragma once

#include <string>
#include <string_view>

namespace pelvan {

// The text of a file's `bytes` as UTF-8: a UTF-8 byte-order mark is dropped; a UTF-16 one
// (little- or big-endian) selects UTF-16; without one, bytes that are valid UTF-8 stay as they
// are, and any others are read as Windows-1250, the code page of Polish Windows.
std::string textFromFileBytes(const std::string& bytes);

// `bytes` read as Windows-1250, in UTF-8. The five byte values that code page leaves undefined
// become the C1 control characters of the same number, as Windows converts them.
std::string utf8FromWindows1250(std::string_view bytes);

}  // namespace pelvan
