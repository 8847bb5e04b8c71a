// Plain text files of lines: the parameters, address list, slave configuration and log files.
#pragma once

#include <string>
#include <vector>

namespace pelvan {

// Reads a file's lines. CR LF, LF and CR end a line; a UTF-8 or UTF-16 byte-order mark
// selects that encoding, converted to the locale's 8-bit code page. Throws FileError.
std::vector<std::string> readTextLines(const std::string& path);

// Writes each line followed by CR LF, no byte-order mark, atomically: a temporary file in the
// same directory renamed over the old one. On failure the old file is left whole and FileError
// is thrown.
void writeTextLines(const std::string& path, const std::vector<std::string>& lines);

// Splits text into lines as readTextLines does (after the encoding step).
std::vector<std::string> splitLines(const std::string& text);

}  // namespace pelvan
