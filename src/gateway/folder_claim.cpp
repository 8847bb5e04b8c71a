/*
 * Claims a working directory through a lock file and derives from its path a channel name that
 * every start in it computes alike. claimFolder tries the lock once: a lock is Claimed, a
 * FileError Unlockable, an empty result HeldByAnother. The returned FolderClaim owns the lock, so
 * the caller keeps it for as long as the claim must last.
 */
#include "gateway/folder_claim.h"

#include "base/errors.h"
#include "files/file_names.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace pelvan {

FolderClaim claimFolder(const std::string& directory, const std::string& executablePath) {
    const std::string path =
        (std::filesystem::path(directory) / (baseName(executablePath) + ".lock")).string();
    try {
        std::optional<FolderLock> lock = FolderLock::acquire(path);
        if (lock) return {FolderClaim::Outcome::Claimed, std::move(lock), {}};
    } catch (const FileError& e) {
        return {FolderClaim::Outcome::Unlockable, std::nullopt,
                std::string(e.what()) + " Bramka działa bez blokady: nie uruchamiaj w tym folderze drugiej."};
    }
    const long holder = FolderLock::holderProcessId(path);
    const std::string process =
        holder > 0 ? "proces " + std::to_string(holder) : "proces o nieznanym numerze";
    return {FolderClaim::Outcome::HeldByAnother, std::nullopt,
            "W folderze " + directory + " działa już bramka (" + process +
                "). Ten start kończy się, niczego nie zmieniając."};
}

std::string activationChannelName(const std::string& directory) {
    std::error_code error;
    // Makes different spellings of one folder, such as "data" and "data/../data", hash alike; on
    // error the text is hashed as given.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(directory, error);
    const std::string text = error ? directory : canonical.string();
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Needs 24 bytes: 7 of prefix, 16 hex digits, the terminator.
    char name[32];
    std::snprintf(name, sizeof name, "pelvan-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace pelvan
