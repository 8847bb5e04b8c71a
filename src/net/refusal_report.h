// The server's word on connections it refused for its bound on clients: a line on stderr at
// most once an interval, saying how many since the last line, and the bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelvan {

class RefusalReport {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{60};

    RefusalReport(uint16_t port, size_t maxClients) : port_(port), maxClients_(maxClients) {}

    // One more refused connection; said at once when no line was written for an interval.
    void refused();
    // Milliseconds until the refusals not yet said are due; -1 when there are none.
    int msUntilDue() const;
    // Writes the line when refusals wait to be said and an interval has passed since the last.
    void sayIfDue();

private:
    Clock::time_point due() const { return lastLine_ ? *lastLine_ + kInterval : Clock::now(); }

    uint16_t port_;
    size_t maxClients_;
    size_t pending_ = 0;                         // refused since the last line
    std::optional<Clock::time_point> lastLine_;  // none written yet: the first refusal is said at once
};

}  // namespace pelvan
