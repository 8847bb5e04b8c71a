// The floor of what a server can do here: an epoll loop that answers every 12 bytes with
// a fixed 47-byte response, one receive and one send per ready connection, no look-up.
#include "peer_common.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

// Requests are told apart by length alone: no received byte is looked at, so a client has to send
// requests of exactly 12 bytes. Nothing leaves the loop, so the process runs until a signal ends
// it.
int main() {
    pelvan::bench::raiseDescriptorLimit();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left at zero, so the system picks a free one at bind and getsockname reads it
    // back for the announcement.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1024) != 0)
        return 1;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    pelvan::bench::announcePort(ntohs(address.sin_port));

    // The length of a reply carrying 19 registers, 9 + 2 * 19. The load generator checks the
    // number of bytes and not their content.
    const std::string response(47, '\x01');
    std::unordered_map<int, size_t> partial;  // bytes of an unfinished request per connection
    const int epoll = epoll_create1(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    epoll_event events[256];
    char buffer[4096];
    std::string reply;
    for (;;) {
        const int n = epoll_wait(epoll, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                // Takes all waiting connections at once. The listener does not block, so accept4
                // returns -1 when none is left, and that ends the loop.
                for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    // The one event structure can be reused because epoll_ctl copies it.
                    event.data.fd = client;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, client, &event);
                    partial[client] = 0;
                }
                continue;
            }
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                if (got < 0 && errno == EAGAIN) continue;
                close(fd);
                // The system may give the same descriptor number to a later client, which must not
                // inherit these leftover bytes.
                partial.erase(fd);
                continue;
            }
            size_t& pending = partial[fd];
            pending += static_cast<size_t>(got);
            reply.clear();
            // With 30 bytes pending, two responses are queued and 6 bytes stay counted for the
            // next receive.
            for (; pending >= 12; pending -= 12) reply += response;
            if (!reply.empty()) send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
}
