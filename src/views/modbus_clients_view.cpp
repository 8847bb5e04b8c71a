/*
 * Describes the Modbus server's client rules, its connected clients and its refused connections as
 * lines of text, working from a snapshot passed in. The active flag chooses between rules with
 * clients and a single notice; the refusal line closes the list in both cases.
 */
#include "views/modbus_clients_view.h"

#include "base/local_time.h"
#include "base/printable_text.h"

namespace pelvan {

namespace {

const char* accessText(ClientAccess access) {
    switch (access) {
        case ClientAccess::readWrite: return "odczyt i zapis masek kanałów";
        case ClientAccess::read: return "tylko odczyt (zapis: wyjątek 01)";
        case ClientAccess::refused: break;
    }
    // Reached by refused, and by a value outside the enumeration, so the function returns a text
    // in every case.
    return "odrzucany";
}

void addRules(const ClientRules& rules, std::vector<std::string>& lines) {
    // A missing file and a file without rules mean opposite things, everyone admitted against no
    // one, so fileFound is tested before the rules are counted.
    if (!rules.fileFound) {
        lines.push_back("Brak pliku klientów „" + printableText(rules.path) +
                        "”: każdy klient może czytać i zapisywać maski kanałów.");
        return;
    }
    lines.push_back("Plik klientów „" + printableText(rules.path) +
                    "”, reguły w mocy: " + std::to_string(rules.rules.size()) + ".");
    if (rules.rules.empty()) lines.push_back("  (brak reguł: serwer nie dopuszcza żadnego klienta)");
    for (const ClientRule& rule : rules.rules) {
        lines.push_back("  " + printableText(rule.text) + " — " +
                        accessText(rule.mayWrite ? ClientAccess::readWrite : ClientAccess::read));
    }
}

}  // namespace

std::vector<std::string> modbusClientsLines(const ModbusClientsSnapshot& clients, bool active) {
    std::vector<std::string> lines;
    if (active) {
        addRules(clients.rules, lines);
        lines.push_back("Połączeni klienci: " + std::to_string(clients.connected.size()) + ".");
        for (const ConnectedClient& client : clients.connected)
            lines.push_back("  " + client.address + " — " + accessText(client.access));
    } else {
        lines.push_back("Serwer Modbus nie jest aktywny: plik klientów zostanie wczytany przy „Active”.");
    }
    std::string refused = "Odrzucone połączenia od startu: " + std::to_string(clients.refusedCount);
    // The last refused address and its time are read only once something has been refused; with a
    // count of 0 the line ends after the number.
    if (clients.refusedCount > 0)
        refused += ", ostatnie od " + clients.lastRefused + " o " + formatTimeOfDay(clients.lastRefusedAt);
    lines.push_back(refused + ".");
    return lines;
}

}  // namespace pelvan
