// ModbusServer: the gateway's Modbus TCP server, as the window's "Active" and "Stop active"
// buttons drive it. Connections are served on the server's own thread, never the window's.
// Should that thread's loop fail, the server ends, and says why on stderr and in the event log.
#pragma once

#include "base/event_log.h"
#include "modbus/modbus_clients.h"
#include "store/measurement.h"
#include "net/tcp_server.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pelvan {

constexpr uint16_t kDefaultModbusPort = 3000;

// What the server threads share with the window: mirrors of its check boxes, set by the
// window whenever a box changes, and the client count that Label12's colour follows.
struct ModbusFlags {
    std::atomic<bool> logTraffic{false};       // CheckBox2: request and response dumps
    std::atomic<bool> logConnections{false};   // CheckBox3: connect and disconnect lines
    std::atomic<bool> maxRegistersOff{false};  // CheckBox6: registers 16..18 are plain cells
    std::atomic<int> clientCount{0};           // up at each connect, down at each disconnect
    std::atomic<unsigned> connects{0};         // up at each connect, never down

    // True while at least one Modbus client is connected.
    bool anyClientConnected() const { return clientCount.load(std::memory_order_relaxed) > 0; }
};

inline constexpr const char* kConnectLine = "IdTCPServer1Connect";
inline constexpr const char* kDisconnectLine = "IdTCPServer1Disconnect";

class ModbusServer {
public:
    ModbusServer(MeasurementStore& store, EventLog& log, ModbusFlags& flags);

    // The clients file that each activation reads (see readClientRules). Until one is named,
    // every client reads and writes.
    void setClientsFile(std::string path) { clientsFile_ = std::move(path); }

    // "Active": parses `portText` as a decimal integer (ConversionError otherwise, nothing
    // changes), takes its low 16 bits as the port and, unless already active, reads the
    // clients file and starts listening there on every local address. A clients file that
    // cannot be read or holds a line that is no rule throws FileError, and a bind failure
    // std::runtime_error; the server then stays inactive. Port 0 lets the system choose.
    void activate(const std::string& portText);
    // "Stop active": stops listening and closes every connection, each one logging its
    // disconnect; returns once every server thread has ended. Nothing when inactive.
    void deactivate();
    bool active() const { return server_.active(); }
    // The port listened at while active, 0 otherwise.
    uint16_t port() const { return server_.boundPort(); }
    // The rules in force, the clients connected and those refused.
    ModbusClientsSnapshot clients() const { return clients_.snapshot(); }
    // Says the refused clients not yet said once a minute has passed since the last line.
    void sayRefusalsDue() { clients_.sayIfDue(); }
    // Told, on the server's thread, why the server ended, besides stderr and the event log (a
    // service's own error report). Set while the server is inactive.
    void setFailureHandler(std::function<void(const std::string&)> handler) {
        onFailure_ = std::move(handler);
    }

private:
    std::unique_ptr<TcpConnection> connect(const IpAddress& peer);

    MeasurementStore& store_;
    EventLog& log_;
    ModbusFlags& flags_;
    std::optional<std::string> clientsFile_;
    ModbusClients clients_;
    std::function<void(const std::string&)> onFailure_;
    TcpServer server_;
};

}  // namespace pelvan
