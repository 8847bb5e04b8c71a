// Socket set-up for TcpServer: the listening socket and the options of each connection.
#pragma once

#include "net/ip_address.h"
#include "net/unique_fd.h"

#include <cstdint>
#include <optional>

namespace pelvan {

// TCP keep-alive of server connections: a client that vanished without closing is found
// after 60 s of silence and 6 unanswered probes 10 s apart, and its connection closed.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

// A non-blocking socket listening at `port` on every local address: a dual-stack IPv6
// socket where the system offers IPv6, else IPv4 only. Throws std::runtime_error.
UniqueFd openListener(uint16_t port);
// The local port of a bound socket.
uint16_t localPort(UniqueFd::Handle fd);
// The address of a connection's peer, an IPv4-mapped one as IPv4; none when the system no
// longer knows it (the peer reset the connection).
std::optional<IpAddress> peerAddress(UniqueFd::Handle fd);
// Keep-alive and no send delay on an accepted connection.
void configureConnection(UniqueFd::Handle fd);

}  // namespace pelvan
