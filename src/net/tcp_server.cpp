#include "net/tcp_server.h"

#include "net/descriptor_limit.h"
#include "net/refusal_report.h"
#include "net/server_client.h"
#include "net/tcp_server_socket.h"
#include "net/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace pelvan {

namespace {

constexpr int kMaxEventsPerWait = 256;

// epoll tags of the two descriptors that are not connections.
char listenerTag;
char wakeTag;

using Client = ServerClient;  // its events: the epoll interest set now registered

// Registers `fd` with the epoll instance `epollFd` for reading, its events tagged `tag`; false
// (errno says why) when epoll refuses.
bool watchForReading(int epollFd, int fd, void* tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = tag;
    return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The server thread: waits on the listener, the stop signal and every connection.
class EventLoop {
public:
    EventLoop(int epollFd, int listenFd, const TcpConnectionFactory& factory, size_t maxClients,
              uint16_t port)
        : epollFd_(epollFd),
          listenFd_(listenFd),
          factory_(factory),
          maxClients_(maxClients),
          refusals_(port, maxClients),
          buffer_(kReceiveBufferSize) {}

    void run();

private:
    void acceptClients();
    void serve(Client& client, uint32_t events);
    bool updateInterest(Client& client);
    void drop(Client& client);
    void closeAll();
    void setListening(bool on);

    int epollFd_;
    int listenFd_;
    const TcpConnectionFactory& factory_;
    size_t maxClients_;
    RefusalReport refusals_;
    std::vector<char> buffer_;
    std::string reply_;
    bool listening_ = true;  // the listener is registered for reading
    std::unordered_map<Client*, std::unique_ptr<Client>> clients_;
};

void EventLoop::run() {
    std::vector<epoll_event> events(kMaxEventsPerWait);
    for (;;) {
        const int n =
            ::epoll_wait(epollFd_, events.data(), kMaxEventsPerWait, eventWaitMs(refusals_, listening_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (!listening_) setListening(true);
        refusals_.sayIfDue();
        bool stop = false;
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &wakeTag)
                stop = true;
            else if (tag == &listenerTag)
                acceptClients();
            else
                serve(*static_cast<Client*>(tag), events[i].events);
        }
        if (stop) break;
    }
    closeAll();
}

// A change that epoll refuses (it is out of memory) leaves listening_ as it was: a listener
// that could not rest stays watched, and one that could not be watched again is tried again
// at the next wake, at most kAcceptPauseMs later. The server never stays deaf while active.
void EventLoop::setListening(bool on) {
    epoll_event event{};
    event.events = on ? uint32_t{EPOLLIN} : 0u;
    event.data.ptr = &listenerTag;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &event) == 0) listening_ = on;
}

void EventLoop::acceptClients() {
    for (;;) {
        UniqueFd fd(::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: rest instead of spinning on a listener that stays ready.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                setListening(false);
            return;
        }
        if (refuseWhenFull(fd, clients_.size(), maxClients_, refusals_)) continue;
        std::unique_ptr<Client> client = admitClient(std::move(fd), factory_);
        if (!client) continue;
        client->events = EPOLLIN;
        if (!watchForReading(epollFd_, client->fd.get(), client.get())) {
            drop(*client);
            continue;
        }
        Client* key = client.get();
        clients_.emplace(key, std::move(client));
    }
}

void EventLoop::serve(Client& client, uint32_t events) {
    if (events & EPOLLERR) return drop(client);
    if ((events & EPOLLOUT) && !client.flush()) return drop(client);
    if (events & (EPOLLIN | EPOLLHUP)) {
        // A hang-up while reading is paused: the replies can no longer be delivered.
        if (!(client.events & EPOLLIN)) return drop(client);
        if (!client.receive(buffer_, reply_)) return drop(client);
    }
    if (!updateInterest(client)) drop(client);
}

// Reads while the unsent replies stay under the bound; waits to write while any are unsent.
bool EventLoop::updateInterest(Client& client) {
    uint32_t wanted = 0;
    if (client.reading()) wanted |= EPOLLIN;
    if (!client.pending.empty()) wanted |= EPOLLOUT;
    if (wanted == client.events) return true;
    epoll_event event{};
    event.events = wanted;
    event.data.ptr = &client;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, client.fd.get(), &event) != 0) return false;
    client.events = wanted;
    return true;
}

void EventLoop::drop(Client& client) {
    client.close();
    clients_.erase(&client);
}

void EventLoop::closeAll() {
    while (!clients_.empty()) drop(*clients_.begin()->second);
}

}  // namespace

TcpServer::TcpServer(TcpConnectionFactory factory) : factory_(std::move(factory)) {}

TcpServer::~TcpServer() { setActive(false); }

void TcpServer::setActive(bool on) {
    if (on == active()) return;
    if (!on) {
        const uint64_t one = 1;
        while (::write(wakeFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        loopThread_.join();
        listenFd_.reset();
        epollFd_.reset();
        wakeFd_.reset();
        boundPort_ = 0;
        return;
    }

    // Until the loop runs, a failure closes whatever was opened, and the server stays inactive.
    UniqueFd listener = openListener(defaultPort_);
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!epoll || !wake || !watchForReading(epoll.get(), listener.get(), &listenerTag) ||
        !watchForReading(epoll.get(), wake.get(), &wakeTag))
        throw std::runtime_error("Could not start the server. " + std::generic_category().message(errno) +
                                 ".");
    const uint16_t port = localPort(listener.get());
    const size_t maxClients = maxClients_ ? *maxClients_ : servedClientLimit(descriptorLimit());
    // The loop uses the descriptors held here, which stay open until it has ended.
    loopThread_ =
        std::thread([&factory = factory_, epollFd = epoll.get(), listenFd = listener.get(), maxClients,
                     port] { EventLoop(epollFd, listenFd, factory, maxClients, port).run(); });
    listenFd_ = std::move(listener);
    epollFd_ = std::move(epoll);
    wakeFd_ = std::move(wake);
    boundPort_ = port;
}

}  // namespace pelvan
