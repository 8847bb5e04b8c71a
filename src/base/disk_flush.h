// Flushing files and directories to the disk, so that a write survives a power cut.
#pragma once

#include <string>
#include <system_error>

namespace pelvan {

// Writes the data and metadata of the file at `path`, as written so far by anyone, to the
// disk. Returns the error, or an empty error code on success.
std::error_code flushFileToDisk(const std::string& path);

// Writes the entries of the directory at `path` (a file renamed into it, for one) to the
// disk. Returns the error, or an empty error code on success. On Windows, where a directory
// cannot be flushed and a rename needs no such step, it does nothing and succeeds.
std::error_code flushDirectoryToDisk(const std::string& path);

}  // namespace pelvan
