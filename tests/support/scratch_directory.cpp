/*
 * Gives a test a directory of its own and, if wanted, makes it the current one, undoing both in
 * destructors. A scratch directory is claimed by creating it under a random name, so tests running
 * side by side do not share one. The destructors pass an error code, so a failed clean-up is
 * ignored instead of thrown.
 */
#include "support/scratch_directory.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace pelvan::test {

namespace fs = std::filesystem;

namespace {
// rwxr-xr-x: another user id may enter and read, as in a directory made by hand.
constexpr int kNameAttempts = 100;
constexpr fs::perms kScratchPermissions = fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec;
}  // namespace

ScratchDirectory::ScratchDirectory(const std::string& name) {
    // A name no other directory has: create_directory makes it only where none stood.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string suffix(6, ' ');
        // The terminating NUL is left out, so an index runs from 0 to 61.
        for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
        const fs::path candidate = fs::temp_directory_path() / ("pelvan-" + name + "-" + suffix);
        std::error_code error;
        // False without an error means that the directory already exists, so another suffix is
        // tried; a real error ends the search below.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            // Set afterwards because the umask may have taken bits away at creation.
            fs::permissions(path_, kScratchPermissions);
            return;
        }
        if (error) throw std::runtime_error("cannot create " + candidate.string() + ": " + error.message());
    }
    throw std::runtime_error("no free name for a scratch directory pelvan-" + name);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Entries cannot be removed from a directory without write permission, so the owner's rights
    // come back first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

// The old directory is stored before the change; if the change throws, there is nothing to
// restore.
CurrentDirectory::CurrentDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace pelvan::test
