#include "base/path_text.h"

namespace pelvan {

// The char8_t forms: std::string would be taken in the system's 8-bit code page on Windows.
std::filesystem::path pathFromText(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string textFromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace pelvan
