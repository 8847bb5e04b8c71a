/*
 * Flushes by opening a path, calling fsync and closing it again, and reports failures as errno
 * codes. To replace a file durably, flush the new file, rename it, then flush its directory.
 */
#include "base/disk_flush.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pelvan {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Opens `path` with `flags`, flushes it and closes it.
std::error_code openAndFlush(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    // The error is taken before close, which may overwrite errno.
    if (::fsync(fd) != 0) error = lastError();
    ::close(fd);
    return error;
}

}  // namespace

std::error_code flushFileToDisk(const std::string& path) { return openAndFlush(path, O_RDONLY); }

std::error_code flushDirectoryToDisk(const std::string& path) {
    return openAndFlush(path, O_RDONLY | O_DIRECTORY);
}

std::error_code renameReplacing(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
}

}  // namespace pelvan
