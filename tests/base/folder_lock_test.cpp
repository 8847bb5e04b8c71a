#include "base/errors.h"
#include "base/folder_lock.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace pelvan;

namespace {

long ownProcessId() {
#ifdef _WIN32
    return static_cast<long>(::GetCurrentProcessId());
#else
    return ::getpid();
#endif
}

// lock_holder as a second process on the lock file `lockPath`, its output read through a pipe.
// Going away, it lets the holder end (by the release file) and waits for it.
class LockHolder {
public:
    LockHolder(const std::string& lockPath, std::filesystem::path releasePath)
        : releasePath_(std::move(releasePath)) {
        const std::string program = std::filesystem::path(LOCK_HOLDER_PATH).make_preferred().string();
        const std::string command =
            "\"" + program + "\" \"" + lockPath + "\" \"" + releasePath_.string() + "\"";
#ifdef _WIN32
        pipe_ = ::_popen(("\"" + command + "\"").c_str(), "r");  // cmd /c takes the outer quotes away
#else
        pipe_ = ::popen(command.c_str(), "r");
#endif
    }
    ~LockHolder() {
        if (pipe_) end();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // The first line it printed ("held", "taken ID"), without its line end; "" when none.
    std::string firstLine() {
        char line[64] = {};
        if (!pipe_ || !std::fgets(line, sizeof line, pipe_)) return "";
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    // Lets it end and waits for it; its exit status.
    int end() {
        std::ofstream(releasePath_).put('\n');
#ifdef _WIN32
        const int status = ::_pclose(pipe_);
#else
        const int status = ::pclose(pipe_);
#endif
        pipe_ = nullptr;
#ifdef _WIN32
        return status;
#else
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

private:
    std::filesystem::path releasePath_;
    FILE* pipe_ = nullptr;
};

}  // namespace

TEST(FolderLock, OneHolderAtATimeNamedByItsProcessId) {
    test::ScratchDirectory dir("lock");
    const std::string path = (dir / "Pelvan.lock").string();
    std::optional<FolderLock> first = FolderLock::acquire(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(FolderLock::acquire(path).has_value()) << "a second open of the file must find it locked";
    EXPECT_EQ(FolderLock::holderProcessId(path), ownProcessId());

    FolderLock moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(FolderLock::acquire(path).has_value()) << "the lock moves with its owner";

    { FolderLock gone = std::move(moved); }
    EXPECT_TRUE(FolderLock::acquire(path).has_value()) << "the lock goes with its last owner";
}

// Two gateways started in one folder are two processes: each finds the other's lock, and the
// lock of one that ended without letting it go is free again.
TEST(FolderLock, AnotherProcessFindsItHeldAndItsEndFreesIt) {
    test::ScratchDirectory dir("lock");
    const std::string path = (dir / "Pelvan.lock").string();
    std::optional<FolderLock> mine = FolderLock::acquire(path);
    ASSERT_TRUE(mine.has_value());
    {
        LockHolder other(path, dir / "release-1");
        EXPECT_EQ(other.firstLine(), "taken " + std::to_string(ownProcessId()));
        EXPECT_EQ(other.end(), 1);
    }
    mine.reset();

    LockHolder other(path, dir / "release-2");
    ASSERT_EQ(other.firstLine(), "held");
    EXPECT_FALSE(FolderLock::acquire(path).has_value()) << "the other process holds the lock";
    const long holder = FolderLock::holderProcessId(path);
    EXPECT_GT(holder, 0);
    EXPECT_NE(holder, ownProcessId());
    EXPECT_EQ(other.end(), 0);
    EXPECT_TRUE(FolderLock::acquire(path).has_value()) << "the lock goes with the process that held it";
}

TEST(FolderLock, UnopenableFileNamesItselfAndTheReason) {
    test::ScratchDirectory dir("lock");
    const std::string path = (dir / "missing-folder" / "Pelvan.lock").string();
    try {
        FolderLock::acquire(path);
        FAIL() << "no lock file can be made in a missing folder";
    } catch (const FileError& e) {
        const std::string said = e.what();
        EXPECT_EQ(said.rfind("Nie można otworzyć pliku blokady „" + path + "”: ", 0), 0u) << said;
#ifndef _WIN32
        EXPECT_TRUE(said.ends_with("”: nie ma takiego pliku ani folderu."))
            << "the system's reason in Polish: " << said;
#endif
    }
    EXPECT_EQ(FolderLock::holderProcessId(path), 0);
}
