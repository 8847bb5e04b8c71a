// ModbusClients: who may use the Modbus server, and who does. The rules of the clients file in
// force since the last activation, the clients connected now by address and access, and the
// connections refused, which stderr and the event log are told of at most once a minute.
// The server thread admits, registers and refuses; the window reads a snapshot.
#pragma once

#include "base/event_log.h"
#include "files/client_rules.h"
#include "net/ip_address.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelvan {

struct ConnectedClient {
    std::string address;  // as ipAddressText writes it
    ClientAccess access;  // read or readWrite
};

// What the diagnostic view shows.
struct ModbusClientsSnapshot {
    ClientRules rules;                       // in force since the last activation
    std::vector<ConnectedClient> connected;  // in the order they connected
    uint64_t refusedCount = 0;               // since the start
    std::string lastRefused;                 // the address refused last; empty when none
    std::chrono::system_clock::time_point lastRefusedAt;
};

class ModbusClients {
public:
    // Refusals said at most this often; those in between are counted into the next line.
    static constexpr std::chrono::seconds kRefusalReportInterval{60};

    // `interval`: kRefusalReportInterval but in the tests of the report itself.
    explicit ModbusClients(EventLog& log, std::chrono::milliseconds interval = kRefusalReportInterval)
        : log_(log), interval_(interval) {}

    // At an activation, before the server thread runs: the rules from now on.
    void setRules(ClientRules rules);
    // What `client` may do under the rules in force. Server thread.
    ClientAccess accessOf(const IpAddress& client) const;

    // A client admitted with `access`; the key for disconnected(). Server thread.
    uint64_t connected(const IpAddress& client, ClientAccess access);
    void disconnected(uint64_t key);
    // A client that no rule admits: counted, and said on stderr and in the log with its
    // address, the number refused since the last line and the clients file, unless a line was
    // said less than an interval ago. Server thread.
    void refused(const IpAddress& client);
    // Says the refusals not yet said once an interval has passed since the last line. Called
    // often (the window's refresh tick), from any thread.
    void sayIfDue();

    // Any thread.
    ModbusClientsSnapshot snapshot() const;

private:
    using Clock = std::chrono::steady_clock;

    // The line of the refusals not yet said when it is due, "" otherwise; under the lock.
    std::string takeDueLine();
    void say(const std::string& line);

    EventLog& log_;
    std::chrono::milliseconds interval_;
    ClientRules rules_;  // written only while the server thread does not run
    mutable std::mutex mutex_;
    uint64_t nextKey_ = 0;
    std::map<uint64_t, ConnectedClient> connected_;  // keys grow: the order of connecting
    uint64_t refusedCount_ = 0;
    uint64_t unsaid_ = 0;  // refused since the last line
    std::string lastRefused_;
    std::chrono::system_clock::time_point lastRefusedAt_;
    std::optional<Clock::time_point> lastSaid_;
};

}  // namespace pelvan
