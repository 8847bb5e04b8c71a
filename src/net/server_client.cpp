/*
 * Carries a client from admission through its reads and sends to its close. receive() sends a
 * reply directly only when nothing is queued, and flush() works off the queue; after false from
 * either, close() is left to the caller. Neither updates `events` or asks reading(), so the caller
 * has to do both.
 */
#include "net/server_client.h"

#include "net/socket_calls.h"
#include "net/tcp_server_socket.h"

#include <algorithm>
#include <optional>

namespace pelvan {

bool ServerClient::receive(std::vector<char>& buffer, std::string& reply) {
    const long got = receiveBytes(fd.get(), buffer.data(), buffer.size());
    if (got == 0) return false;
    // Nothing to read at the moment is not an end: the connection stays.
    if (got < 0) return mustWait(lastSocketError());
    reply.clear();
    try {
        handler->execute(std::string_view(buffer.data(), static_cast<size_t>(got)), reply);
    } catch (...) {
        return false;  // a failing handler ends its own connection only
    }
    if (reply.empty()) return true;
    // Sending now would put this reply ahead of older bytes still queued.
    if (!pending.empty()) {
        pending += reply;
        return true;
    }
    const long sent = sendBytes(fd.get(), reply.data(), reply.size());
    if (sent < 0 && !mustWait(lastSocketError())) return false;
    const size_t done = sent < 0 ? 0 : static_cast<size_t>(sent);
    // With a reply of 10 bytes and 4 sent, the last 6 are queued.
    if (done < reply.size()) pending.assign(reply, done);
    return true;
}

bool ServerClient::flush() {
    if (pending.empty()) return true;
    const long sent = sendBytes(fd.get(), pending.data(), pending.size());
    if (sent < 0) return mustWait(lastSocketError());
    pending.erase(0, static_cast<size_t>(sent));
    if (pending.empty()) pending.shrink_to_fit();
    return true;
}

void ServerClient::close() {
    fd.reset();
    try {
        handler->disconnected();
    } catch (...) {
        // the connection is gone either way
    }
}

std::unique_ptr<ServerClient> admitClient(UniqueFd fd, const TcpConnectionFactory& factory) {
    const std::optional<IpAddress> peer = peerAddress(fd.get());
    if (!peer) return nullptr;  // reset before it was taken
    auto client = std::make_unique<ServerClient>();
    try {
        client->handler = factory(*peer);
    } catch (...) {
        return nullptr;  // the connection closes with `fd`
    }
    if (!client->handler) return nullptr;  // refused
    configureConnection(fd.get());
    // The socket moves in last: on every earlier return it is closed through `fd`, without a call
    // to disconnected().
    client->fd = std::move(fd);
    return client;
}

bool refuseWhenFull(UniqueFd& fd, size_t held, size_t maxClients, RefusalReport& refusals) {
    // With a bound of 100, a client is let in at 99 held and refused at 100.
    if (held < maxClients) return false;
    fd.reset();
    refusals.refused();
    return true;
}

}  // namespace pelvan
