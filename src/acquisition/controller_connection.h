// The controller connection as the window drives it: the client's events (log lines and
// Label5's colour), and the manual connect and disconnect buttons "Połącz." and "Rozłącz.".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelvan {

class CycleUi;
class EventLog;
class TcpClient;

// The controller port from a field's text; throws ConversionError naming the field unless it
// is an integer from 0 to 65535.
uint16_t parsePort(std::string_view text);

// Sets the client's events: "IdTCPClient1Connected" / "IdTCPClient1Disconnected" (each logged
// when CheckBox3 is checked) turn Label5 green / red and repaint; every status text is logged
// as "IdTCPClient1SocketAllocated " followed by the text when CheckBox3 is checked; while the
// client waits for a controller, the window handles its events.
void attachClientEvents(TcpClient& client, EventLog& log, CycleUi& ui);

// Button1Click: Label5 red; `host` is the address field's text, `portText` the stored port
// field's; when not yet connected, connect, and log "Error conneced" (always) when that fails.
// Any other error (a port field that is not a port) goes to the standard error message.
void connectByHand(TcpClient& client, EventLog& log, CycleUi& ui, const std::string& host,
                   std::string_view portText);

// Button2Click: when connected, disconnect and repaint; otherwise nothing.
void disconnectByHand(TcpClient& client, CycleUi& ui);

}  // namespace pelvan
