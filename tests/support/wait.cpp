/*
 * Polls a condition on the calling thread until it holds or a monotonic deadline passes.
 */
#include "support/wait.h"

#include <thread>

namespace pelvan::test {

namespace {
constexpr std::chrono::milliseconds kPollInterval{2};
}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        // Checks once more, as the condition may have become true since.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace pelvan::test
