#include "net/tcp_server_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>

namespace pelvan {

namespace {

constexpr int kListenBacklog = 128;

std::string errorText(int err) { return std::generic_category().message(err) + "."; }

[[noreturn]] void throwBindError(int err) {
    if (err == EADDRINUSE)
        throw std::runtime_error("Could not bind socket. Address and port are already in use.");
    throw std::runtime_error("Could not bind socket. " + errorText(err));
}

void setIntOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Binds and listens; returns 0 or the errno of the failed call.
int bindAndListen(int fd, const sockaddr* address, socklen_t size) {
    if (::bind(fd, address, size) != 0 || ::listen(fd, kListenBacklog) != 0) return errno;
    return 0;
}

// [::]:port accepting IPv4 clients too; empty where the system offers no IPv6.
UniqueFd openDualStack(uint16_t port) {
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    const int v6only = 0;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only) != 0) return {};
    setIntOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    const int err =
        bindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (err == 0) return fd;
    // IPv6 switched off in the system: serve IPv4 alone. Any other failure is the caller's.
    if (err == EADDRNOTAVAIL || err == EAFNOSUPPORT) return {};
    throwBindError(err);
}

}  // namespace

UniqueFd openListener(uint16_t port) {
    if (UniqueFd dual = openDualStack(port)) return dual;

    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) throw std::runtime_error("Could not create socket. " + errorText(errno));
    setIntOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const int err =
        bindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (err != 0) throwBindError(err);
    return fd;
}

uint16_t localPort(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

void configureConnection(int fd) {
    setIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    setIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    // A reply leaves at once rather than waiting for the acknowledgement of the previous one.
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

}  // namespace pelvan
