/*
 * Counts refusals and tries to write them at once; those the interval holds back stay in pending_
 * for a later sayIfDue, and msUntilDue gives the wait until then.
 */
#include "net/refusal_report.h"

#include <algorithm>
#include <cstdio>

namespace pelvan {

void RefusalReport::refused() {
    ++pending_;
    sayIfDue();
}

int RefusalReport::msUntilDue() const {
    if (pending_ == 0) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due() - Clock::now());
    // The cast drops part of a millisecond, so one is added: 0.4 ms left gives 1, not 0.
    return static_cast<int>(std::max<int64_t>(left.count(), 0) + 1);
}

void RefusalReport::sayIfDue() {
    if (pending_ == 0 || Clock::now() < due()) return;
    std::fprintf(stderr,
                 "Pelvan: serwer na porcie %u nie przyjął połączeń: %zu, bo obsługuje najwyżej %zu "
                 "klientów naraz; zamknij zbędne połączenia klientów.\n",
                 static_cast<unsigned>(port_), pending_, maxClients_);
    std::fflush(stderr);
    pending_ = 0;
    lastLine_ = Clock::now();
}

}  // namespace pelvan
