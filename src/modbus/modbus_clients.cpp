#include "modbus/modbus_clients.h"

#include "base/local_time.h"
#include "base/printable_text.h"
#include "base/stderr_line.h"

#include <utility>

namespace pelvan {

namespace {

// The line of `count` refusals, the last of them from `address`, by the rules of `path`.
std::string refusalLine(uint64_t count, const std::string& address, const std::string& path) {
    const std::string what = count == 1 ? "połączenie klienta " + address
                                        : std::to_string(count) + " połączeń, ostatnie klienta " + address;
    return "Serwer Modbus odrzucił " + what + ": żaden wiersz pliku „" + printableText(path) +
           "” nie dopuszcza tego adresu. Jeśli ten klient ma mieć dostęp, dopisz jego adres do pliku i "
           "aktywuj serwer ponownie („Stop active”, „Active”); kolejne odrzucenia są podawane najwyżej raz "
           "na minutę.";
}

}  // namespace

void ModbusClients::setRules(ClientRules rules) {
    const std::lock_guard lock(mutex_);  // against a snapshot; the server thread does not run
    rules_ = std::move(rules);
}

ClientAccess ModbusClients::accessOf(const IpAddress& client) const { return rules_.accessOf(client); }

uint64_t ModbusClients::connected(const IpAddress& client, ClientAccess access) {
    const std::lock_guard lock(mutex_);
    connected_.emplace(nextKey_, ConnectedClient{ipAddressText(client), access});
    return nextKey_++;
}

void ModbusClients::disconnected(uint64_t key) {
    const std::lock_guard lock(mutex_);
    connected_.erase(key);
}

void ModbusClients::refused(const IpAddress& client) {
    const auto now = std::chrono::system_clock::now();
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        ++refusedCount_;
        ++unsaid_;
        lastRefused_ = ipAddressText(client);
        lastRefusedAt_ = now;
        const Clock::time_point steadyNow = Clock::now();
        if (lastSaid_ && steadyNow < *lastSaid_ + kRefusalReportInterval) return;
        line = refusalLine(unsaid_, lastRefused_, rules_.path);
        unsaid_ = 0;
        lastSaid_ = steadyNow;
    }
    reportErrorOnStderr(line);
    log_.append(formatTimeOfDay(now) + " " + line);
}

ModbusClientsSnapshot ModbusClients::snapshot() const {
    const std::lock_guard lock(mutex_);
    ModbusClientsSnapshot shot{rules_, {}, refusedCount_, lastRefused_, lastRefusedAt_};
    for (const auto& [key, client] : connected_) shot.connected.push_back(client);
    return shot;
}

}  // namespace pelvan
