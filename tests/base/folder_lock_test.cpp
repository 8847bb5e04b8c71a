#include "base/errors.h"
#include "base/folder_lock.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelvan;

TEST(FolderLock, OneHolderAtATimeNamedByItsProcessId) {
    test::ScratchDirectory dir("lock");
    const std::string path = (dir / "Pelvan.lock").string();
    std::optional<FolderLock> first = FolderLock::acquire(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(FolderLock::acquire(path).has_value()) << "a second open of the file must find it locked";
    EXPECT_EQ(FolderLock::holderProcessId(path), ::getpid());

    FolderLock moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(FolderLock::acquire(path).has_value()) << "the lock moves with its owner";

    { FolderLock gone = std::move(moved); }
    EXPECT_TRUE(FolderLock::acquire(path).has_value()) << "the lock goes with its last owner";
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
        EXPECT_TRUE(said.ends_with("”: nie ma takiego pliku ani folderu.")) << "the system's reason in Polish: " << said;
#endif
    }
    EXPECT_EQ(FolderLock::holderProcessId(path), 0);
}
