#include "net/tcp_server.h"

#include "net/descriptor_limit.h"
#include "net/refusal_report.h"
#include "net/server_client.h"
#include "net/socket_calls.h"
#include "net/tcp_server_socket.h"
#include "net/unique_fd.h"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelvan {

namespace {

using Client = ServerClient;  // its events: those asked for in the last wait

// The server thread: WSAPoll on the wake socket, the listener and every connection.
class EventLoop {
public:
    EventLoop(UniqueFd::Handle wakeFd, UniqueFd::Handle listenFd, const TcpConnectionFactory& factory,
              size_t maxClients, uint16_t port)
        : wakeFd_(wakeFd),
          listenFd_(listenFd),
          factory_(factory),
          maxClients_(maxClients),
          refusals_(port, maxClients),
          buffer_(kReceiveBufferSize) {}

    void run();

private:
    void watch();
    void acceptClients();
    void serve(Client& client, short events);
    void drop(Client& client);

    UniqueFd::Handle wakeFd_;
    UniqueFd::Handle listenFd_;
    const TcpConnectionFactory& factory_;
    size_t maxClients_;
    RefusalReport refusals_;
    std::vector<char> buffer_;
    std::string reply_;
    bool listening_ = true;
    std::unordered_map<Client*, std::unique_ptr<Client>> clients_;
    // The sockets of the next wait: the wake socket, the listener while it listens, then one
    // entry per client of `watched_`.
    std::vector<PollEntry> entries_;
    std::vector<Client*> watched_;
};

void EventLoop::run() {
    for (;;) {
        watch();
        const int n = pollSockets(entries_.data(), entries_.size(), eventWaitMs(refusals_, listening_));
        if (n < 0) break;
        if (entries_[0].revents != 0) break;  // the wake socket: deactivation
        const bool listenerReady = listening_ && entries_[1].revents != 0;
        listening_ = true;  // a resting listener is asked again at the next wait
        refusals_.sayIfDue();
        if (listenerReady) acceptClients();
        const size_t first = entries_.size() - watched_.size();
        for (size_t i = 0; i < watched_.size(); ++i) {
            if (entries_[first + i].revents != 0) serve(*watched_[i], entries_[first + i].revents);
        }
    }
    while (!clients_.empty()) drop(*clients_.begin()->second);
}

// Reads while the unsent replies stay under the bound; waits to write while any are unsent.
void EventLoop::watch() {
    entries_.clear();
    watched_.clear();
    entries_.push_back({wakeFd_, POLLIN, 0});
    if (listening_) entries_.push_back({listenFd_, POLLIN, 0});
    for (auto& [key, client] : clients_) {
        short events = 0;
        if (client->reading()) events |= POLLIN;
        if (!client->pending.empty()) events |= POLLOUT;
        client->events = static_cast<uint32_t>(events);
        entries_.push_back({client->fd.get(), events, 0});
        watched_.push_back(key);
    }
}

void EventLoop::acceptClients() {
    for (;;) {
        UniqueFd fd = acceptConnection(listenFd_);  // non-blocking, as the listener
        if (!fd) {
            const int error = lastSocketError();
            if (error == WSAECONNRESET || error == WSAEINTR) continue;  // gone before it was taken
            // Out of sockets or memory: rest instead of spinning on a listener that stays ready.
            if (error == WSAEMFILE || error == WSAENOBUFS) listening_ = false;
            return;
        }
        if (refuseWhenFull(fd, clients_.size(), maxClients_, refusals_)) continue;
        std::unique_ptr<Client> client = admitClient(std::move(fd), factory_);
        if (!client) continue;
        Client* key = client.get();
        clients_.emplace(key, std::move(client));
    }
}

void EventLoop::serve(Client& client, short events) {
    if (events & (POLLERR | POLLNVAL)) return drop(client);
    if ((events & POLLOUT) && !client.flush()) return drop(client);
    if (events & (POLLIN | POLLHUP)) {
        // A hang-up while reading is paused: the replies can no longer be delivered.
        if (!(client.events & POLLIN)) return drop(client);
        if (!client.receive(buffer_, reply_)) return drop(client);
    }
}

void EventLoop::drop(Client& client) {
    client.close();
    clients_.erase(&client);
}

// A UDP socket on a free loopback port, connected to itself: only its own datagram, never
// another program's, wakes the loop.
UniqueFd openWakeSocket() {
    startSockets();
    UniqueFd wake(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* self = reinterpret_cast<sockaddr*>(&address);
    if (!wake || ::bind(wake.get(), self, length) != 0 || ::getsockname(wake.get(), self, &length) != 0 ||
        ::connect(wake.get(), self, length) != 0) {
        throw std::runtime_error("Could not start the server. " + socketErrorText(lastSocketError()) + ".");
    }
    return wake;
}

}  // namespace

TcpServer::TcpServer(TcpConnectionFactory factory) : factory_(std::move(factory)) {}

TcpServer::~TcpServer() { setActive(false); }

void TcpServer::setActive(bool on) {
    if (on == active()) return;
    if (!on) {
        const char byte = 1;
        ::send(wakeFd_.get(), &byte, 1, 0);
        loopThread_.join();
        listenFd_.reset();
        wakeFd_.reset();
        boundPort_ = 0;
        return;
    }

    // Until the loop runs, a failure closes whatever was opened, and the server stays inactive.
    UniqueFd listener = openListener(defaultPort_);
    UniqueFd wakeSocket = openWakeSocket();
    const uint16_t port = localPort(listener.get());
    const size_t maxClients = maxClients_ ? *maxClients_ : servedClientLimit(descriptorLimit());
    // The loop uses the sockets held here, which stay open until it has ended.
    loopThread_ =
        std::thread([&factory = factory_, wakeFd = wakeSocket.get(), listenFd = listener.get(), maxClients,
                     port] { EventLoop(wakeFd, listenFd, factory, maxClients, port).run(); });
    listenFd_ = std::move(listener);
    wakeFd_ = std::move(wakeSocket);
    boundPort_ = port;
}

}  // namespace pelvan
