#include "base/disk_flush.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pelvan {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

#ifndef _WIN32
// Opens `path` with `flags`, flushes it and closes it.
std::error_code openAndFlush(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    if (::fsync(fd) != 0) error = lastError();
    ::close(fd);
    return error;
}
#endif

}  // namespace

#ifdef _WIN32

std::error_code flushFileToDisk(const std::string& path) {
    const int fd = ::_open(path.c_str(), _O_RDWR | _O_BINARY);  // _commit needs write access
    if (fd < 0) return lastError();
    std::error_code error;
    if (::_commit(fd) != 0) error = lastError();
    ::_close(fd);
    return error;
}

std::error_code flushDirectoryToDisk(const std::string&) { return {}; }

#else

std::error_code flushFileToDisk(const std::string& path) { return openAndFlush(path, O_RDONLY); }

std::error_code flushDirectoryToDisk(const std::string& path) {
    return openAndFlush(path, O_RDONLY | O_DIRECTORY);
}

#endif

}  // namespace pelvan
