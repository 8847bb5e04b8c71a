/*
 * Wraps one libmodbus TCP context that is made in the constructor, used by each request and
 * released in the destructor.
 */
#include "support/modbus_client.h"

#include <new>

namespace pelvan::test {

ModbusClient::ModbusClient(uint16_t port, int unit, int responseTimeoutSeconds)
    : ctx_(modbus_new_tcp("127.0.0.1", port)) {
    // A constructor that throws gets no destructor call, and there is no context to free here.
    if (!ctx_) throw std::bad_alloc();
    modbus_set_slave(ctx_, unit);
    modbus_set_response_timeout(ctx_, static_cast<uint32_t>(responseTimeoutSeconds), 0);
}

ModbusClient::~ModbusClient() {
    modbus_close(ctx_);
    modbus_free(ctx_);
}

bool ModbusClient::connect() { return modbus_connect(ctx_) == 0; }

void ModbusClient::setUnit(int unit) { modbus_set_slave(ctx_, unit); }

std::vector<int16_t> ModbusClient::read(int first, int count, bool input) {
    std::vector<uint16_t> words(static_cast<size_t>(count));
    const int got = input ? modbus_read_input_registers(ctx_, first, count, words.data())
                          : modbus_read_registers(ctx_, first, count, words.data());
    // A failed read returns -1, which never equals the size asked for.
    if (got != count) return {};
    // Each word keeps its 16 bits, so 0xFFFF comes out as -1.
    return std::vector<int16_t>(words.begin(), words.end());
}

std::optional<int16_t> ModbusClient::readOne(int r) {
    const std::vector<int16_t> words = read(r, 1);
    if (words.empty()) return std::nullopt;
    return words[0];
}

}  // namespace pelvan::test
