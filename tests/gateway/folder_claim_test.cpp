/*
 * Claims scratch folders and compares the outcome and message of each claim: a first claim
 * succeeds, a second in the same folder reports its holder, and a missing folder gives its own
 * outcome. The channel name derived from a folder is checked for equality, difference and allowed
 * characters.
 */
#include "gateway/folder_claim.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelvan;

TEST(FolderClaim, SecondStartInTheFolderFindsItHeldAndNamesTheHolder) {
    test::ScratchDirectory dir("claim");
    const FolderClaim first = claimFolder(dir.path().string(), "/usr/bin/Pelvan");
    ASSERT_EQ(first.outcome, FolderClaim::Outcome::Claimed) << first.text;
    EXPECT_TRUE(std::filesystem::exists(dir / "Pelvan.lock"));

    // Both claims come from this one process while the first is still in scope, so the holder
    // named is our own process id.
    const FolderClaim second = claimFolder(dir.path().string(), "/opt/other/Pelvan");
    EXPECT_EQ(second.outcome, FolderClaim::Outcome::HeldByAnother);
    EXPECT_FALSE(second.lock.has_value());
    EXPECT_NE(second.text.find("proces " + std::to_string(::getpid())), std::string::npos) << second.text;
    EXPECT_NE(second.text.find(dir.path().string()), std::string::npos) << second.text;

    test::ScratchDirectory other("claim-other");
    EXPECT_EQ(claimFolder(other.path().string(), "Pelvan").outcome, FolderClaim::Outcome::Claimed)
        << "another folder is another gateway's";
}

TEST(FolderClaim, FolderWithoutRoomForTheLockStillRunsAndSaysSo) {
    test::ScratchDirectory dir("claim");
    // The folder "gone" is never created, so the lock file has nowhere to go.
    const FolderClaim claim = claimFolder((dir / "gone").string(), "Pelvan");
    EXPECT_EQ(claim.outcome, FolderClaim::Outcome::Unlockable);
    EXPECT_NE(claim.text.find("Pelvan.lock"), std::string::npos) << claim.text;
}

TEST(FolderClaim, ChannelNameBelongsToTheFolder) {
    test::ScratchDirectory dir("claim");
    test::ScratchDirectory other("claim-other");
    const std::string name = activationChannelName(dir.path().string());
    EXPECT_EQ(name, activationChannelName((dir.path() / ".").string()))
        << "the same folder, written otherwise";
    EXPECT_NE(name, activationChannelName(other.path().string()));
    // The cast matters because isalnum is undefined for negative char values.
    for (const char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << name;
}
