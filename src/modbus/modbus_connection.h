// ModbusConnection: one Modbus TCP client of the server, from its connect to its disconnect:
// its byte stream cut into requests, each answered in order, with the dumps and connection
// lines that the window's check boxes ask for.
#pragma once

#include "base/event_log.h"
#include "modbus/inmodbus.h"
#include "modbus/modbus_clients.h"
#include "modbus/modbus_server.h"
#include "modbus/request_framer.h"
#include "net/tcp_server.h"
#include "store/measurement.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelvan {

// A byte stream that is no Modbus TCP: a request's length field outside 2..254.
struct NotModbusError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ModbusConnection : public TcpConnection {
public:
    // The connect event of the client at `peer`: the connect line (CheckBox3) and one client
    // more, registered in `clients` with its `access` (read or readWrite).
    ModbusConnection(MeasurementStore& store, EventLog& log, ModbusFlags& flags, ModbusClients& clients,
                     const IpAddress& peer, ClientAccess access);

    // Answers each request that `received` completes, in order, appending the responses to
    // `reply`; with CheckBox2 each request and response is dumped. Throws NotModbusError at
    // a length field outside 2..254, which closes the connection at once: nothing is
    // answered from there on, and the replies of this call are not sent.
    void execute(std::string_view received, std::string& reply) override;
    // The disconnect event: the disconnect line (CheckBox3) and one client less.
    void disconnected() override;

private:
    void serve(const uint8_t* request, size_t size, std::string& reply);

    MeasurementStore& store_;
    EventLog& log_;
    ModbusFlags& flags_;
    ModbusClients& clients_;
    ClientAccess access_;
    uint64_t clientKey_;
    inmodbus frame_;
    RequestFramer framer_;
};

}  // namespace pelvan
