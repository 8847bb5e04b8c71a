// A raw TCP client for the server tests, and waiting for a condition with a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelvan::test {

// Generous: the tests must pass on a loaded 2-core machine.
constexpr std::chrono::milliseconds kPatience{10000};

// Polls `condition` until it holds or `patience` has passed; returns its last value.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

class RawClient {
public:
    // Connects to `address` (127.0.0.1 or ::1) at `port`; check connected() after.
    // A `receiveBuffer` size above 0 fixes the socket's receive buffer.
    RawClient(uint16_t port, const char* address = "127.0.0.1", int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool sendAll(const std::string& bytes);
    // Exactly `count` bytes, or nothing when they do not arrive in time or the peer closes.
    std::optional<std::string> receive(size_t count, std::chrono::milliseconds patience = kPatience);
    // True when no byte arrives within `quiet`.
    bool nothingArrives(std::chrono::milliseconds quiet);
    // True once the server has closed the connection (end of stream or reset).
    bool waitClosed(std::chrono::milliseconds patience = kPatience);
    // The local port of the connection, to find the server's side of it.
    uint16_t localPort() const;

private:
    int fd_ = -1;
};

// A 12-byte request; each 16-bit field high byte first.
std::string modbusRequest(uint16_t transactionId, uint16_t protocolId, uint16_t length,
                          uint8_t unit, uint8_t function, uint16_t first, uint16_t count);
// Bytes from a list of byte values.
std::string bytes(std::initializer_list<int> values);

}  // namespace pelvan::test
