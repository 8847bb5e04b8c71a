// A libmodbus TCP client of a loopback server, for the tests and the benchmarks: closed and
// freed with the object.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <modbus.h>

namespace pelvan::test {

class ModbusClient {
public:
    // A client of 127.0.0.1:port that talks to unit `unit` and waits at most
    // `responseTimeoutSeconds` for an answer; not connected yet. Throws std::bad_alloc when
    // libmodbus cannot make its context.
    explicit ModbusClient(uint16_t port, int unit = 0, int responseTimeoutSeconds = 10);
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    // Connects; true when connected. After a failure it may be called again.
    bool connect();
    // The unit the next requests go to.
    void setUnit(int unit);
    // `count` registers from `first`, holding (function 3) or input (function 4) registers, as
    // signed words; empty when the read failed (errno says why, modbus_strerror explains it).
    std::vector<int16_t> read(int first, int count, bool input = false);
    // Holding register `r` as a signed word, or nothing when the read failed.
    std::optional<int16_t> readOne(int r);
    // The context, for the calls the class does not wrap.
    modbus_t* get() { return ctx_; }

private:
    modbus_t* ctx_;
};

}  // namespace pelvan::test
