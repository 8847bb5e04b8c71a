// File names as the program holds them (UTF-8 text) and as the system takes them (a path: wide
// on Windows), so that a folder or file named with Polish letters is found under its own name.
#pragma once

#include <filesystem>
#include <string>

namespace pelvan {

// The path named by UTF-8 `text`.
std::filesystem::path pathFromText(const std::string& text);
// A path's name as UTF-8 text.
std::string textFromPath(const std::filesystem::path& path);

}  // namespace pelvan
