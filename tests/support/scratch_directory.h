// A fresh directory for one test, removed afterwards; working in it; whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace pelvan::test {

class ScratchDirectory {
public:
    // Creates a new empty directory "pelvan-<name>-XXXXXX" under the system's temporary
    // directory, readable and searchable by every user (a test may run a program under another
    // user id in it); throws std::runtime_error when it cannot.
    explicit ScratchDirectory(const std::string& name);
    // Removes the directory and all it holds, also when a test took its write permission away.
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Makes `directory` the process's current directory while it lives, then restores the one
// that was current before (a scratch directory declared before it outlives it).
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& directory);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// The whole content of the file at `path`, byte for byte; "" when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
// Makes `bytes` the whole content of the file at `path`, byte for byte.
void writeBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace pelvan::test
