// Plain text files of lines: the parameters, address list, slave configuration and log files.
// Every FileError message names its file as printableText shows it. A failed system call keeps
// the file component's form, "Cannot <open|create|read|write> file "<path>". <reason>", with the
// reason in Polish, for the caller to lead with what failed; the other messages are Polish.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelvan {

// Reads a file's lines as UTF-8 text. CR LF, LF and CR end a line; the encoding is found as
// textFromFileBytes says (a byte-order mark, else UTF-8 when valid, else Windows-1250).
// `path` is UTF-8 text, as every path of these functions. Throws FileError.
std::vector<std::string> readTextLines(const std::string& path);

// The most a file read by readBoundedTextLines may hold.
struct TextFileBounds {
    std::size_t maxBytes;  // as stored, byte-order mark included
    std::size_t maxLines;
};

// As readTextLines, for a file of at most `bounds`: a larger one throws FileError naming the
// file and the bound it passed, and saying to remove lines, and is never held whole in memory
// (at most maxBytes + 1 bytes are read).
std::vector<std::string> readBoundedTextLines(const std::string& path, const TextFileBounds& bounds);

// Writes each line followed by CR LF, no byte-order mark, atomically: a temporary file in the
// same directory ("<path>.tmp"), given the permission bits of the file it replaces, is renamed
// over it. Not flushed to the disk: after a power cut the file may be old, new or empty, but
// a crash of the program never leaves it cut. On failure the old file is left whole, the
// temporary file it made is removed and FileError is thrown.
void writeTextLines(const std::string& path, const std::vector<std::string>& lines);

// As writeTextLines, and durable: the temporary file is flushed to the disk before the
// rename and the directory after it, so the file survives a power cut whole, old or new.
// FileError also when the directory cannot be flushed; the new file is then in place.
void writeTextLinesDurably(const std::string& path, const std::vector<std::string>& lines);

// Removes the temporary file that a write of `path` left when it was interrupted (the program
// killed): a regular file only, nothing else that may stand there. Errors are ignored: such a
// file harms nothing, the next write replaces it.
void removeLeftTemporaryFile(const std::string& path);

// Splits text into lines as readTextLines does (after the encoding step).
std::vector<std::string> splitLines(const std::string& text);

}  // namespace pelvan
