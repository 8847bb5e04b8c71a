// One gateway per working directory: a start first claims its folder. The claim is a lock on
// the base name + ".lock" in the folder, held for the program's life; a second start in the
// same folder finds it held, touches no file, polls and serves nothing, and asks the running
// gateway, through a local channel named after the folder, to show its window.
#pragma once

#include "base/folder_lock.h"

#include <optional>
#include <string>

namespace pelvan {

struct FolderClaim {
    enum class Outcome {
        Claimed,        // this gateway holds the folder
        HeldByAnother,  // another gateway holds it: this start ends
        Unlockable,     // no lock file could be made (a read-only folder): the gateway runs unguarded
    };
    Outcome outcome;
    std::optional<FolderLock> lock;  // held while Claimed
    std::string text;                // for HeldByAnother and Unlockable: what to tell the operator, in Polish
};

// Claims `directory` for the executable `executablePath` (its base name names the lock file).
FolderClaim claimFolder(const std::string& directory, const std::string& executablePath);

// The name of the local channel (a local socket, a named pipe) through which a second start asks
// the gateway that holds `directory` to show its window: the same text for every start there,
// different for another folder, made only of letters, digits and '-'.
std::string activationChannelName(const std::string& directory);

}  // namespace pelvan
