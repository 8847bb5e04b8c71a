/*
 * Carries one client from registration to removal. The constructor takes a key from the client
 * table and raises the shared counts; execute() passes received bytes to the framer, which hands
 * each whole request to serve(). disconnected() takes back the registration and the client count,
 * so it has to run once per connection.
 */
#include "modbus/modbus_connection.h"

#include "modbus/modbus_answer.h"
#include "modbus/modbus_dump.h"

namespace pelvan {

namespace {

// The flags and counts are independent values that publish no other data, so their loads and
// updates need no ordering.
constexpr auto relaxed = std::memory_order_relaxed;

}  // namespace

ModbusConnection::ModbusConnection(MeasurementStore& store, EventLog& log, ModbusFlags& flags,
                                   ModbusClients& clients, const IpAddress& peer, ClientAccess access)
    : store_(store),
      log_(log),
      flags_(flags),
      clients_(clients),
      access_(access),
      clientKey_(clients.connected(peer, access)) {
    if (flags_.logConnections.load(relaxed)) log_.append(kConnectLine);
    flags_.clientCount.fetch_add(1, relaxed);
    flags_.connects.fetch_add(1, relaxed);
}

void ModbusConnection::execute(std::string_view received, std::string& reply) {
    const bool framed =
        framer_.feed(received, [&](const uint8_t* request, size_t size) { serve(request, size, reply); });
    if (!framed) throw NotModbusError("Modbus TCP request length outside 2..254");
}

void ModbusConnection::disconnected() {
    if (flags_.logConnections.load(relaxed)) log_.append(kDisconnectLine);
    flags_.clientCount.fetch_sub(1, relaxed);
    clients_.disconnected(clientKey_);
}

void ModbusConnection::serve(const uint8_t* request, size_t size, std::string& reply) {
    frame_.loadRequest(request, size);
    if (flags_.logTraffic.load(relaxed)) {
        logModbusRequest(frame_, log_);
        log_.append(kRequestDumpEnd);
    }
    answerModbusRequest(frame_, store_, flags_.maxRegistersOff.load(relaxed), access_,
                        flags_.clientCount.load(relaxed), reply);
    // The flag is read anew: a box ticked while the answer was made gives a response dump without
    // its request dump.
    if (flags_.logTraffic.load(relaxed)) logModbusResponse(frame_, store_, log_);
}

}  // namespace pelvan
