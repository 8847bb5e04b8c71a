// The lock a gateway holds on a file of its working directory for its whole life, so that a
// second gateway started in the same folder finds it taken. The system drops the lock with the
// process, so a crash leaves no stale lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelvan {

class FolderLock {
public:
    // Takes the lock on the file `path` (created when missing) and writes this process's id
    // into it. Returns nothing when another process holds the lock; throws FileError naming the
    // file and the system's reason when the file cannot be opened at all.
    static std::optional<FolderLock> acquire(const std::string& path);

    // The process id that the holder of the lock on `path` wrote into it; 0 when the file
    // cannot be read or holds no id.
    static long holderProcessId(const std::string& path);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Lets the lock go.
    ~FolderLock();

private:
    explicit FolderLock(intptr_t handle) : handle_(handle) {}
    intptr_t handle_;  // the open lock file: a descriptor, or a Windows handle
};

}  // namespace pelvan
