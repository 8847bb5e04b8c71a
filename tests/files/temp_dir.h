// The file tests' fixture: a scratch directory per test, files in it by name, and ways to make
// writes there fail.
#pragma once

#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>

namespace pelvan::test {

class TempDirTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }

    void writeBytes(const std::string& name, const std::string& bytes) const {
        test::writeBytes(dir / name, bytes);
    }
    std::string readBytes(const std::string& name) const { return test::readBytes(dir / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    // Makes every write of `name` fail, even as root, where a read-only directory does not:
    // a directory stands where the write puts its temporary file.
    void blockWrites(const std::string& name) const {
        std::filesystem::create_directory(dir / (name + ".tmp"));
    }

#ifndef _WIN32
    // Makes the directory read-only for everyone; it stays readable and searchable.
    void makeDirectoryReadOnly() const {
        using std::filesystem::perms;
        std::filesystem::permissions(dir, perms::owner_read | perms::owner_exec | perms::group_read |
                                              perms::group_exec | perms::others_read | perms::others_exec);
    }

    // Runs `body` where a read-only directory refuses writes: here, unless this process is
    // root's; then in a child process under an unprivileged user id. Returns what `body`
    // returns (by convention 0 when all went as expected), kChildBroke when the child
    // could not run it.
    static int runUnprivileged(const std::function<int()>& body) {
        if (::geteuid() != 0) return body();
        const pid_t child = ::fork();
        if (child < 0) return kChildBroke;
        if (child == 0) {
            int result = kChildBroke;
            try {
                if (::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0) result = body();
            } catch (...) {
            }
            ::_exit(result);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kChildBroke;
        return WEXITSTATUS(status);
    }
    static constexpr int kChildBroke = 99;
    static constexpr uid_t kUnprivilegedId = 65534;  // "nobody"

#endif

    test::ScratchDirectory scratch{"files"};
    const std::filesystem::path dir = scratch.path();
};

}  // namespace pelvan::test
