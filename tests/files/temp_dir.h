// A fresh directory per test, removed afterwards, and byte-exact file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

    std::filesystem::path dir;
};

}  // namespace pelvan::testing
