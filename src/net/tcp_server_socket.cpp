/*
 * Opens the server's listening socket, reads socket addresses and sets options on accepted
 * connections. openListener first tries one IPv6 socket that also takes IPv4 clients, and falls
 * back to plain IPv4 when that attempt yields an empty owner; a bind or listen error not put down
 * to missing IPv6 throws instead. Each new socket sits in a UniqueFd from the start, so an early
 * return or a throw closes it.
 */
#include "net/tcp_server_socket.h"

#include "net/socket_calls.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace pelvan {

namespace {

constexpr int kListenBacklog = 128;

std::string errorText(int err) { return socketErrorText(err) + "."; }

[[noreturn]] void throwBindError(int err) {
    if (addressInUse(err))
        throw std::runtime_error("Could not bind socket. Address and port are already in use.");
    throw std::runtime_error("Could not bind socket. " + errorText(err));
}

// Binds and listens; returns 0 or the error of the failed call.
int bindAndListen(UniqueFd::Handle fd, const sockaddr* address, SocketLength size) {
    // listen runs only once bind has succeeded, and the error is read straight after the failing
    // call, before another socket call can replace it.
    if (::bind(fd, address, size) != 0 || ::listen(fd, kListenBacklog) != 0) return lastSocketError();
    return 0;
}

// [::]:port accepting IPv4 clients too; empty where the system offers no IPv6.
UniqueFd openDualStack(uint16_t port) {
    UniqueFd fd = openStreamSocket(AF_INET6);
    if (!fd) return {};
    const int v6only = 0;
    // Set explicitly because the system default may be IPv6 only, and before bind, after which the
    // option can no longer be changed.
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only),
                     sizeof v6only) != 0)
        return {};
    setListenerAddressUse(fd.get());
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    const int err = bindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (err == 0) return fd;
    // IPv6 switched off in the system: serve IPv4 alone. Any other failure is the caller's.
    if (noIpv6(err)) return {};
    throwBindError(err);
}

}  // namespace

UniqueFd openListener(uint16_t port) {
    if (UniqueFd dual = openDualStack(port)) return dual;

    UniqueFd fd = openStreamSocket(AF_INET);
    if (!fd) throw std::runtime_error("Could not create socket. " + errorText(lastSocketError()));
    setListenerAddressUse(fd.get());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const int err = bindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (err != 0) throwBindError(err);
    return fd;
}

uint16_t localPort(UniqueFd::Handle fd) {
    sockaddr_storage address{};
    SocketLength size = sizeof address;
    // When port 0 was asked for, this finds the number the system picked. A result of 0 means the
    // query failed or the socket is not bound.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

std::optional<IpAddress> peerAddress(UniqueFd::Handle fd) {
    sockaddr_storage address{};
    SocketLength size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    IpAddress peer;
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        peer.v4 = false;
        std::memcpy(peer.bytes.data(), &v6, 16);
        return withoutIpv4Mapping(peer);
    }
    if (address.ss_family != AF_INET) return std::nullopt;
    // Only the IPv6 branch writes v4, so this path relies on its default in IpAddress. The four
    // bytes stay in network order.
    std::memcpy(peer.bytes.data(), &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    return peer;
}

void configureConnection(UniqueFd::Handle fd) {
    // With these values a silent peer is given up after about 60 + 6 * 10 = 120 seconds.
    setKeepAlive(fd, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes);
    // A reply leaves at once rather than waiting for the acknowledgement of the previous one.
    setSocketOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

}  // namespace pelvan
