// What an operator reads at a glance: the status line under the window's panel, and one line
// per controller for the view "Stan sterowników.". Plain text in Polish, built from the
// gateway's state, never from the widgets.
#pragma once

#include "acquisition/controller_status.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelvan {

struct GatewayStatus {
    bool serverActive = false;
    uint16_t serverPort = 0;
    int clients = 0;  // Modbus clients connected now
    // When the auto-start activates the server; none once it has or when it will not.
    std::optional<std::chrono::system_clock::time_point> serverStartsAt;
    // The Modbus port that the auto-start could not bind and tries again; empty when none.
    std::string retriedPort;
    bool waitingForClient = false;  // the auto-start waits for a Modbus client
    bool waitingInServiceMode =
        false;                // the service mode opened by itself: a late client still starts polling
    bool clientSeen = false;  // the auto-start saw a client: polling starts at its next tick
    int checks = 0;           // checks the auto-start has made without a client
    int checksInAll = 0;      // checks it makes before it gives up
    bool polling = false;
    PassSummary lastPass;
    // While polling: the controllers of the turns in progress, oldest first, and the longest
    // the last of them can still take (each turn's connect time-out and the read delay).
    std::vector<std::string> turnAddresses;
    int turnBoundMs = 0;
    // While polling: a sentence per setting field it cannot take, saying which value it keeps.
    std::vector<std::string> keptSettings;
    bool stopping = false;  // STOP is checked: polling ends with the turns in progress
    bool closing = false;   // the window was closed: the program ends with the turns in progress
};

// The status line: the Modbus server's part, then the polling's part, e.g.
// "Serwer Modbus: port 3000, klienci: 2. Odpytywanie: przebieg 1234 (0,8 s), odpowiada 5 z 6
// sterowników. W toku: 127.0.0.2, 127.0.0.3."; while polling ends, "Zatrzymywanie: czekam na
// 127.0.0.2, 127.0.0.3 (najwyżej 6 s)." or "Zamykanie: kończę tury sterowników 127.0.0.2,
// 127.0.0.3." in place of the polling's part (beyond kNamedTurns addresses, "i N innych"). The kept
// settings' sentences follow the polling's part.
std::string statusLine(const GatewayStatus& status);
constexpr size_t kNamedTurns = 4;

// A duration as seconds with one decimal and the decimal comma ("0,8 s"); below a tenth of a
// second in milliseconds ("42 ms").
std::string durationText(int ms);

// The set slaves as ascending numbers, runs of three or more as "first-last" ("0-7, 9");
// "brak" when none is set.
std::string slaveListText(const std::bitset<kSlaveCount>& slaves);

// One controller's line: its address, whether its last turn answered, the time of its last
// good reply, its last turn's duration, the slaves of its last good reply header, its last
// failure explained beside its log line (failureText), its answered and failed turns since the
// start (as its slaves' diagnostic registers serve them), which connect time-out its next turn uses
// and, while it does not answer, when it is tried with the active-connection delay at the
// latest; `status` null when the address was never polled.
std::string controllerLine(const std::string& address, const ControllerStatus* status);

}  // namespace pelvan
