// A fresh directory per test, removed afterwards, and byte-exact file helpers.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace pelvan::testing {

class TempDirTest : public ::testing::Test {
protected:
    TempDirTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelvan-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~TempDirTest() override {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string readBytes(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    // Makes every write of `name` fail, even as root, where a read-only directory does not:
    // a directory stands where the write puts its temporary file.
    void blockWrites(const std::string& name) const {
        std::filesystem::create_directory(dir / (name + ".tmp"));
    }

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

    std::filesystem::path dir;
};

}  // namespace pelvan::testing
