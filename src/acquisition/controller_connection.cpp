/*
 * Ties the TCP client to the event log and the window, and connects or disconnects it at the
 * operator's request. The installed handlers run later, when the client raises its events.
 * parsePort also serves the acquisition cycle's turns, so both paths accept the same ports.
 */
#include "acquisition/controller_connection.h"

#include "acquisition/cycle_ui.h"
#include "base/event_log.h"
#include "base/errors.h"
#include "base/number_text.h"
#include "files/setting_checks.h"
#include "net/tcp_client.h"

#include <limits>

namespace pelvan {

uint16_t parsePort(std::string_view text) {
    try {
        // The range check comes before the narrowing cast, so 65536 is refused instead of wrapping
        // to 0.
        return static_cast<uint16_t>(parseIntegerField(text, 0, std::numeric_limits<uint16_t>::max(),
                                                       settingLabel(SettingField::ControllerPort), ""));
    } catch (const ConversionError&) {
        throw ConversionError(settingProblem(SettingField::ControllerPort, text));
    }
}

// The handlers keep references to `log` and `ui`, so both must outlive the client or its handlers.
void attachClientEvents(TcpClient& client, EventLog& log, CycleUi& ui) {
    client.OnConnected = [&log, &ui] {
        if (ui.logControllerTraffic()) log.append("IdTCPClient1Connected");
        ui.setLabel5Colour(UiColour::Green);
        ui.repaint();
    };
    client.OnDisconnected = [&log, &ui] {
        if (ui.logControllerTraffic()) log.append("IdTCPClient1Disconnected");
        ui.setLabel5Colour(UiColour::Red);
        ui.repaint();
    };
    client.OnStatus = [&log, &ui](const std::string& text) {
        if (ui.logControllerTraffic()) log.append("IdTCPClient1SocketAllocated " + text);
    };
    // While the client waits for a controller, the window stays alive.
    client.OnIdle = [&ui] { ui.processEvents(); };
}

void connectByHand(TcpClient& client, EventLog& log, CycleUi& ui, const std::string& host,
                   std::string_view portText) {
    try {
        ui.setLabel5Colour(UiColour::Red);
        client.Host = host;
        // Parsed before the Connected test, so a bad port is reported even while a connection is
        // open.
        client.Port = parsePort(portText);
        if (client.Connected()) return;
        try {
            client.Connect();
        } catch (const TcpClientError&) {
            log.append("Error conneced");
        }
    } catch (const std::exception& e) {
        ui.reportError(e.what());
    }
}

void disconnectByHand(TcpClient& client, CycleUi& ui) {
    if (!client.Connected()) return;
    client.Disconnect();
    ui.repaint();
}

}  // namespace pelvan
