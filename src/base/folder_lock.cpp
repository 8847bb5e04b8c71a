/*
 * Holds the lock through an open file: acquire opens it, claims it and stores the process id as
 * information for others. The object owns the handle, and closing it releases the lock. The file
 * and its id remain afterwards, so holderProcessId is meaningful only when acquire has just
 * returned nothing.
 */
#include "base/folder_lock.h"

#include "base/errors.h"
#include "base/path_text.h"
#include "base/printable_text.h"
#include "base/system_reason.h"

#include <fstream>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pelvan {

namespace {

// Zero can be a valid descriptor, so -1 marks an object that owns nothing.
constexpr intptr_t kNoHandle = -1;

#ifdef _WIN32
HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void closeHandle(intptr_t handle) { ::CloseHandle(asHandle(handle)); }
#else
void closeHandle(intptr_t handle) { ::close(static_cast<int>(handle)); }
#endif

std::string lockFileError(const std::string& path, const std::string& reason) {
    return "Nie można otworzyć pliku blokady „" + printableText(path) + "”: " + reason + ".";
}

}  // namespace

#ifdef _WIN32

// An open without sharing for writing is the lock: a second open for writing fails while this
// process lives, and reading the id stays possible.
std::optional<FolderLock> FolderLock::acquire(const std::string& path) {
    const HANDLE file = ::CreateFileW(pathFromText(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The code is saved at once, because building the message could change it.
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return std::nullopt;
        throw FileError(lockFileError(path, "błąd systemu " + std::to_string(error)));
    }
    // SetEndOfFile cuts at the current position, which is 0 after opening, so an earlier id is
    // removed before this one is written.
    const std::string id = std::to_string(::GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    ::SetEndOfFile(file);
    ::WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written,
                nullptr);  // without the id the lock still holds
    ::FlushFileBuffers(file);
    return FolderLock(reinterpret_cast<intptr_t>(file));
}

#else

std::optional<FolderLock> FolderLock::acquire(const std::string& path) {
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(lockFileError(path, systemReason(errno)));
    // LOCK_NB makes the call return at once instead of waiting for the holder to exit.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const std::string id = std::to_string(::getpid()) + "\n";
    // Without the id the lock still holds; a second start then cannot name this process.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, id.data(), id.size(), 0);
    }
    return FolderLock(fd);
}

#endif

long FolderLock::holderProcessId(const std::string& path) {
    std::ifstream in(path);
    long id = 0;
    if (!(in >> id) || id < 0) return 0;
    return id;
}

// The source is left with kNoHandle, so its destructor does not release the lock that moved here.
FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // A lock already held here is released before the other is taken over. Without the
        // self-check, self-assignment would close its own lock.
        if (handle_ != kNoHandle) closeHandle(handle_);
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (handle_ != kNoHandle) closeHandle(handle_);
}

}  // namespace pelvan
