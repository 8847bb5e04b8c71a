// Shared by the fault and load tests: a blocking loopback client that reads whole Modbus
// responses, the process's thread count, its descriptor limit, and bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelvan::e2e {

// Generous: the tests must pass on a loaded 2-core machine, also under sanitizers.
constexpr std::chrono::milliseconds kPatience{30000};

// Polls `condition` until it holds or `patience` has passed; returns its last value.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

// Threads of this process now (/proc/self/task).
int threadCount();

// Raises the soft limit of open descriptors to at least `wanted` (the hard limit too when
// allowed); returns the soft limit in force afterwards.
uint64_t raiseDescriptorLimit(uint64_t wanted);

// A 12-byte request; each 16-bit field high byte first.
std::string modbusRequest(uint16_t transactionId, uint16_t protocolId, uint16_t length,
                          uint8_t unit, uint8_t function, uint16_t first, uint16_t count);

// A TCP client of 127.0.0.1 with blocking sends and bounded receives.
class LoopbackClient {
public:
    explicit LoopbackClient(uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool sendAll(const std::string& bytes);
    // Exactly `count` bytes; nothing when they do not come within `patience` or the stream ends.
    std::optional<std::string> receive(size_t count, std::chrono::milliseconds patience = kPatience);
    // One whole response to a request of function `kod`, framed by its header alone: the echo
    // of a mask write (12 bytes), else 6 bytes plus the MBAP length (a read, an exception).
    std::optional<std::string> receiveResponse(uint8_t kod, std::chrono::milliseconds patience = kPatience);
    // True when nothing is readable and the stream has not ended, right now.
    bool quietAndOpen();
    // True once the server has ended the connection (end of stream or reset) within `patience`.
    bool waitClosed(std::chrono::milliseconds patience = kPatience);

private:
    int fd_ = -1;
};

}  // namespace pelvan::e2e
