// The window's help in Polish: the page of "Pomoc" (F1) and the text of "O programie".
#pragma once

#include "files/file_names.h"

#include <string>

namespace pelvan {

inline constexpr const char* kHelpTitle = "Pelvan: pomoc";
inline constexpr const char* kAboutTitle = "O programie";

// What the gateway does, its tabs, the value codes, the states and the files, the files named
// as `names` gives them.
std::string helpText(const FileNames& names);

// The program's name, its version and what it is.
std::string aboutText();

}  // namespace pelvan
