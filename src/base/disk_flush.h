// Flushing files and directories to the disk, so that a write survives a power cut, and the
// rename that puts a written file in place. Paths are UTF-8 text.
#pragma once

#include <string>
#include <system_error>

namespace pelvan {

// Writes the data and metadata of the file at `path`, as written so far by anyone, to the
// disk. Returns the error (generic category: ENOENT, EACCES, ...), or an empty error code on
// success.
std::error_code flushFileToDisk(const std::string& path);

// Writes the entries of the directory at `path` (a file renamed into it, for one) to the
// disk. Returns the error, or an empty error code on success. On Windows, where a directory
// cannot be flushed and renameReplacing writes its change through, it only checks that `path`
// is a directory (ENOENT, ENOTDIR otherwise).
std::error_code flushDirectoryToDisk(const std::string& path);

// Renames the file `from` to `to`, replacing a file there in one step (on Windows written
// through to the disk before it returns). Returns the error, or an empty error code.
std::error_code renameReplacing(const std::string& from, const std::string& to);

}  // namespace pelvan
