/*
 * Does the flushing and renaming through Win32 calls and translates their failures to POSIX codes,
 * so callers can test the same values on each platform. Each function asks for the error right
 * after the call that failed, because a later system call may replace it.
 */
#include "base/disk_flush.h"

#include "base/path_text.h"

#include <windows.h>

#include <cerrno>

namespace pelvan {

namespace {

// The error of the last failed system call as the POSIX error the rest of the program knows.
std::error_code lastError() {
    // A system error without a case below is reported as EIO, for example a rename to another
    // volume, which MoveFileExW refuses without its copy flag.
    int error = EIO;
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        // A name the system cannot accept cannot exist either, hence ENOENT.
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: error = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: error = EACCES; break;
        case ERROR_WRITE_PROTECT: error = EROFS; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: error = ENOSPC; break;
        case ERROR_DIRECTORY: error = ENOTDIR; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: error = ENOMEM; break;
        default: break;
    }
    return {error, std::generic_category()};
}

}  // namespace

std::error_code flushFileToDisk(const std::string& path) {
    // FlushFileBuffers needs write access; others may keep the file open meanwhile.
    const HANDLE file = ::CreateFileW(pathFromText(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastError();
    std::error_code error;
    // The error must be read before CloseHandle, which may change it.
    if (!::FlushFileBuffers(file)) error = lastError();
    ::CloseHandle(file);
    return error;
}

std::error_code flushDirectoryToDisk(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(pathFromText(path).c_str());
    // This test must come first: the failure value has all bits set, so a missing path would
    // otherwise pass as a directory.
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {ENOTDIR, std::generic_category()};
    return {};
}

std::error_code renameReplacing(const std::string& from, const std::string& to) {
    if (!::MoveFileExW(pathFromText(from).c_str(), pathFromText(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return lastError();
    return {};
}

}  // namespace pelvan
