// A second process for the folder lock test: takes the lock on the file LOCK and prints
// "held", or prints "taken ID" with the id the holder wrote, and ends with 1. Holding it, it
// waits until the file RELEASE exists (at most 30 s) and ends without letting the lock go
// itself, as a gateway that crashes would.
//
//   lock_holder LOCK RELEASE
#include "base/folder_lock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::optional<pelvan::FolderLock> lock = pelvan::FolderLock::acquire(argv[1]);
    if (!lock) {
        std::printf("taken %ld\n", pelvan::FolderLock::holderProcessId(argv[1]));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(argv[2]) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::_Exit(0);  // the system drops the lock with the process
}
