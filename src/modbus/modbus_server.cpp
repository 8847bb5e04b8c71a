#include "modbus/modbus_server.h"

#include "base/number_text.h"
#include "modbus/modbus_connection.h"

#include <memory>

namespace pelvan {

ModbusServer::ModbusServer(MeasurementStore& store, EventLog& log, ModbusFlags& flags)
    : store_(store), log_(log), flags_(flags), server_([this]() -> std::unique_ptr<TcpConnection> {
          return std::make_unique<ModbusConnection>(store_, log_, flags_);
      }) {
    server_.setDefaultPort(kDefaultModbusPort);
    server_.setFailureHandler([this](const std::string& text) { log_.append(text); });
}

void ModbusServer::activate(const std::string& portText) {
    const int number = parseInteger(portText);
    server_.setDefaultPort(static_cast<uint16_t>(number & 0xFFFF));
    server_.setActive(true);
}

void ModbusServer::deactivate() { server_.setActive(false); }

}  // namespace pelvan
