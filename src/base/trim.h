// Trimming of outside text: lines from controllers, configuration values and setting fields.
#pragma once

#include <string_view>

namespace pelvan {

// `text` without the blanks and control characters (every byte up to 0x20) at both ends.
constexpr std::string_view trimmed(std::string_view text) {
    const auto blankOrControl = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
    while (!text.empty() && blankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && blankOrControl(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace pelvan
