#include "modbus/modbus_server.h"

#include "modbus/modbus_answer.h"
#include "modbus/modbus_dump.h"
#include "base/number_text.h"
#include "modbus/request_framer.h"

#include <limits>
#include <memory>

namespace pelvan {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// One client: its frame record, and the framer that holds a request not fully arrived.
class ModbusConnection : public TcpConnection {
public:
    ModbusConnection(MeasurementStore& store, EventLog& log, ModbusFlags& flags)
        : store_(store), log_(log), flags_(flags) {
        if (flags_.logConnections.load(relaxed)) log_.append(kConnectLine);
        flags_.clientCount.fetch_add(1, relaxed);
        flags_.connects.fetch_add(1, relaxed);
    }

    void execute(std::string_view received, std::string& reply) override {
        framer_.feed(received, [&](const uint8_t* request) { serve(request, reply); });
    }

    void disconnected() override {
        if (flags_.logConnections.load(relaxed)) log_.append(kDisconnectLine);
        flags_.clientCount.fetch_sub(1, relaxed);
    }

private:
    void serve(const uint8_t* request, std::string& reply) {
        frame_.loadRequest(request);
        if (flags_.logTraffic.load(relaxed)) {
            logModbusRequest(frame_, log_);
            log_.append(kRequestDumpEnd);
        }
        answerModbusRequest(frame_, store_, flags_.maxRegistersOff.load(relaxed), reply);
        if (flags_.logTraffic.load(relaxed)) logModbusResponse(frame_, store_, log_);
    }

    MeasurementStore& store_;
    EventLog& log_;
    ModbusFlags& flags_;
    inmodbus frame_;
    RequestFramer framer_;
};

}  // namespace

ModbusServer::ModbusServer(MeasurementStore& store, EventLog& log, ModbusFlags& flags)
    : store_(store), log_(log), flags_(flags),
      server_([this]() -> std::unique_ptr<TcpConnection> {
          return std::make_unique<ModbusConnection>(store_, log_, flags_);
      }) {
    server_.setDefaultPort(kDefaultModbusPort);
}

void ModbusServer::activate(const std::string& portText) {
    const int number = parseIntegerField(portText, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                         "Modbus port field (Edit4)", "a valid integer value");
    server_.setDefaultPort(static_cast<uint16_t>(number & 0xFFFF));
    server_.setActive(true);
}

void ModbusServer::deactivate() { server_.setActive(false); }

}  // namespace pelvan
