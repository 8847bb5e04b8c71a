/*
 * Gives the fuzz targets one private directory per process for their files, made on first use and
 * removed at normal exit, and a check that aborts when a property fails.
 */
#include "fuzz_temp_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

namespace {

// Never destroyed: the exit handler that removes the directory runs after static destructors.
const std::string& scratchDirectory() {
    static const std::string* directory = [] {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/pelvan-fuzz-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDirectory(), ignored);
        });
        return new std::string(pattern);
    }();
    return *directory;
}

}  // namespace

std::string scratchPath(const std::string& name) { return scratchDirectory() + "/" + name; }

void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out), "cannot write the scratch file");
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    // Abort is what the fuzzer records as a crash; it skips exit handlers, so the scratch
    // directory stays.
    std::abort();
}

}  // namespace fuzz
