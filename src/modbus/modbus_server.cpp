#include "modbus/modbus_server.h"

#include "base/number_text.h"
#include "modbus/modbus_connection.h"

#include <memory>

namespace pelvan {

ModbusServer::ModbusServer(MeasurementStore& store, EventLog& log, ModbusFlags& flags)
    : store_(store), log_(log), flags_(flags), clients_(log), server_([this](const IpAddress& peer) {
          return connect(peer);
      }) {
    server_.setDefaultPort(kDefaultModbusPort);
    server_.setFailureHandler([this](const std::string& text) {
        log_.append(text);
        if (onFailure_) onFailure_(text);
    });
}

void ModbusServer::activate(const std::string& portText) {
    const int number = parseInteger(portText);
    server_.setDefaultPort(static_cast<uint16_t>(number & 0xFFFF));
    if (server_.active()) return;
    // A file that cannot be read, or a rule that cannot, never leaves the server open to all.
    clients_.setRules(clientsFile_ ? readClientRules(*clientsFile_) : ClientRules{});
    server_.setActive(true);
}

// The connect event, on the server thread: a client that no rule admits gets no connection.
std::unique_ptr<TcpConnection> ModbusServer::connect(const IpAddress& peer) {
    const ClientAccess access = clients_.accessOf(peer);
    if (access == ClientAccess::refused) {
        clients_.refused(peer);
        return nullptr;
    }
    return std::make_unique<ModbusConnection>(store_, log_, flags_, clients_, peer, access);
}

void ModbusServer::deactivate() { server_.setActive(false); }

}  // namespace pelvan
