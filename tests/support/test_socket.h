// A raw loopback TCP client for the server tests, and Modbus request frames built byte by byte.
#pragma once

#include "net/unique_fd.h"
#include "support/wait.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace pelvan::test {

// A blocking client with bounded receives; each send goes out at once (no Nagle delay).
class RawClient {
public:
    // Connects to `address` (127.0.0.1 or ::1) at `port`; check connected() after.
    // A `receiveBuffer` size above 0 fixes the socket's receive buffer. A `source` address
    // (127.0.0.x, to stand for another host) is bound before connecting.
    RawClient(uint16_t port, const char* address = "127.0.0.1", int receiveBuffer = 0,
              const char* source = nullptr);

    bool connected() const { return fd_.valid(); }
    UniqueFd::Handle fd() const { return fd_.get(); }
    bool sendAll(const std::string& bytes);
    // Exactly `count` bytes, or nothing when they do not arrive in time or the peer closes.
    std::optional<std::string> receive(size_t count, std::chrono::milliseconds patience = kPatience);
    // One whole Modbus response, framed by its header: 6 bytes plus the MBAP length; nothing
    // when it does not come within `patience`.
    std::optional<std::string> receiveResponse(std::chrono::milliseconds patience = kPatience);
    // True when no byte arrives within `quiet` and the stream has not ended (0: right now).
    bool nothingArrives(std::chrono::milliseconds quiet);
    // True once the server has closed the connection (end of stream or reset).
    bool waitClosed(std::chrono::milliseconds patience = kPatience);
    // The local port of the connection, to find the server's side of it.
    uint16_t localPort() const;

private:
    UniqueFd fd_;
};

// A 12-byte request; each 16-bit field high byte first.
std::string modbusRequest(uint16_t transactionId, uint16_t protocolId, uint16_t length, uint8_t unit,
                          uint8_t function, uint16_t first, uint16_t count);
// A request of any PDU (function code and data): protocol 0, the MBAP length it needs.
std::string modbusFrame(uint16_t transactionId, uint8_t unit, const std::string& pdu);
// Bytes from a list of byte values.
std::string bytes(std::initializer_list<int> values);

}  // namespace pelvan::test
