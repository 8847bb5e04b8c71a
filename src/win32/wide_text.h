// Texts at the Win32 boundary: UTF-8 inside the program, UTF-16 in every W call.
#pragma once

#include <string>

namespace pelvan {

// `text` (UTF-8) as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring toWide(const std::string& text);
// `text` (UTF-16) as UTF-8.
std::string fromWide(const std::wstring& text);

}  // namespace pelvan
