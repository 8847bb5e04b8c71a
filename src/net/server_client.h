// An accepted client of TcpServer as its event loop serves it: its socket, its connection object
// and the replies it has not taken yet.
#pragma once

#include "net/refusal_report.h"
#include "net/tcp_server.h"
#include "net/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelvan {

// One receive takes at most this much: it bounds the replies queued past kMaxPendingReply.
inline constexpr size_t kReceiveBufferSize = 4 * 1024;

struct ServerClient {
    UniqueFd fd;
    std::unique_ptr<TcpConnection> handler;
    std::string pending;  // reply bytes the client has not taken yet
    unsigned events = 0;  // what the loop waits for on it (SocketInterest bits)

    // True while the unsent replies stay under TcpServer::kMaxPendingReply: its requests are read.
    bool reading() const { return pending.size() < TcpServer::kMaxPendingReply; }
    // One receive call of at most buffer.size() bytes, the handler, and its reply (built in
    // `reply`) sent with one call or queued behind the replies not yet taken. False when the
    // connection has ended: the end of the stream, an error, a handler that threw.
    bool receive(std::vector<char>& buffer, std::string& reply);
    // Sends what the socket takes of the pending replies; false when the connection has ended.
    bool flush();
    // Closes the socket, then tells the connection it has ended (a connection counted as gone
    // is gone).
    void close();
};

// The client of the accepted connection `fd`: its connection object made by `factory` from the
// peer's address (the connect event), then its options set (keep-alive, no send delay). None
// when the factory refuses the client or throws, or the peer is gone already; the connection
// is then closed.
std::unique_ptr<ServerClient> admitClient(UniqueFd fd, const TcpConnectionFactory& factory);

// True when the `held` clients already fill the bound `maxClients`: the accepted connection
// `fd` is then closed at once, before the connection's user hears of it, and counted in
// `refusals`. False, and `fd` untouched, when there is room.
bool refuseWhenFull(UniqueFd& fd, size_t held, size_t maxClients, RefusalReport& refusals);

}  // namespace pelvan
