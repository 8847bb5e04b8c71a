/*
 * Holds the access rules, the table of connected clients and the tally of refusals, with one mutex
 * between the server thread and the readers of a snapshot. A refusal is counted first and put into
 * words by takeDueLine(), which refused() and sayIfDue() both call, so one interval governs both
 * paths. The finished text is written by say() after the lock is released, so slow output does not
 * hold up a snapshot.
 */
#include "modbus/modbus_clients.h"

#include "base/local_time.h"
#include "base/printable_text.h"
#include "base/stderr_line.h"

#include <utility>

namespace pelvan {

namespace {

// The line of `count` refusals, the last of them from `address`, by the rules of `path`.
std::string refusalLine(uint64_t count, const std::string& address, const std::string& path) {
    const std::string more =
        count == 1 ? "" : " (odrzuconych połączeń od ostatniego komunikatu: " + std::to_string(count) + ")";
    return "Serwer Modbus odrzucił połączenie klienta " + address + more + ": żaden wiersz pliku „" +
           printableText(path) +
           "” nie dopuszcza tego adresu. Jeśli ten klient ma mieć dostęp, dopisz jego adres do pliku i "
           "aktywuj serwer ponownie („Stop active”, „Active”); kolejne odrzucenia są zliczane i podawane "
           "najwyżej raz na minutę.";
}

}  // namespace

void ModbusClients::setRules(ClientRules rules) {
    const std::lock_guard lock(mutex_);  // against a snapshot; the server thread does not run
    rules_ = std::move(rules);
}

// Takes no lock: rules_ changes only while the server thread, which calls this, does not run.
ClientAccess ModbusClients::accessOf(const IpAddress& client) const { return rules_.accessOf(client); }

uint64_t ModbusClients::connected(const IpAddress& client, ClientAccess access) {
    const std::lock_guard lock(mutex_);
    // Keys count up from 0 and are not handed out again, so erasing an old key cannot remove a
    // newer client.
    connected_.emplace(nextKey_, ConnectedClient{ipAddressText(client), access});
    return nextKey_++;
}

void ModbusClients::disconnected(uint64_t key) {
    const std::lock_guard lock(mutex_);
    connected_.erase(key);
}

void ModbusClients::refused(const IpAddress& client) {
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        ++refusedCount_;
        ++unsaid_;
        lastRefused_ = ipAddressText(client);
        lastRefusedAt_ = std::chrono::system_clock::now();
        line = takeDueLine();
    }
    say(line);
}

void ModbusClients::sayIfDue() {
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        line = takeDueLine();
    }
    say(line);
}

std::string ModbusClients::takeDueLine() {
    const Clock::time_point now = Clock::now();
    // With an interval of 60 s, a first refusal at 0 s is said at once; two more at 10 s and 20 s
    // wait, and a call at 60 s says both in one line, with the later address.
    if (unsaid_ == 0 || (lastSaid_ && now < *lastSaid_ + interval_)) return "";
    std::string line = refusalLine(unsaid_, lastRefused_, rules_.path);
    unsaid_ = 0;
    lastSaid_ = now;
    return line;
}

void ModbusClients::say(const std::string& line) {
    if (line.empty()) return;
    reportErrorOnStderr(line);
    log_.append(formatTimeOfDay(std::chrono::system_clock::now()) + " " + line);
}

ModbusClientsSnapshot ModbusClients::snapshot() const {
    const std::lock_guard lock(mutex_);
    ModbusClientsSnapshot shot{rules_, {}, refusedCount_, lastRefused_, lastRefusedAt_};
    for (const auto& [key, client] : connected_) shot.connected.push_back(client);
    return shot;
}

}  // namespace pelvan
