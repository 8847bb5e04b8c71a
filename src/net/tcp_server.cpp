#include "net/tcp_server.h"

#include "net/descriptor_limit.h"
#include "net/event_loop.h"
#include "net/refusal_report.h"
#include "net/server_client.h"
#include "net/socket_calls.h"
#include "net/tcp_server_socket.h"
#include "net/unique_fd.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelvan {

namespace {

// After running out of descriptors or memory the listener rests this long before accepting again.
constexpr std::chrono::milliseconds kAcceptPause{100};

using Client = ServerClient;  // its events: the SocketInterest now asked of the loop

}  // namespace

class TcpServer::Loop {
public:
    // Throws std::runtime_error when the loop cannot be made or cannot watch `listener`.
    Loop(UniqueFd listener, const TcpConnectionFactory& factory, const TcpServerFailureHandler& onFailure,
         size_t maxClients, uint16_t port);

    // The server thread: serves until stop(), or until the loop fails, which it says on
    // stderr; either way every connection and the listener are closed when it returns, and
    // `serving` is cleared after a failure.
    void run(std::atomic<bool>& serving);
    // Ends run(). Safe from any thread.
    void stop() {
        loop_.post([this] { loop_.stop(); });
    }

private:
    void acceptClients();
    void admit(UniqueFd fd);
    void serve(Client& client, unsigned readiness);
    bool updateInterest(Client& client);
    void drop(Client& client);
    void rest();
    void listenAgain();
    void sayRefusalsWhenDue();
    void sayFailure(const char* reason);

    EventLoop loop_;
    UniqueFd listener_;
    const TcpConnectionFactory& factory_;
    const TcpServerFailureHandler& onFailure_;
    size_t maxClients_;
    uint16_t port_;
    RefusalReport refusals_;
    bool refusalTimer_ = false;  // a timer will say the refusals not yet said
    std::vector<char> buffer_;
    std::string reply_;
    std::unordered_map<Client*, std::unique_ptr<Client>> clients_;
};

TcpServer::Loop::Loop(UniqueFd listener, const TcpConnectionFactory& factory,
                      const TcpServerFailureHandler& onFailure, size_t maxClients, uint16_t port)
    : listener_(std::move(listener)),
      factory_(factory),
      onFailure_(onFailure),
      maxClients_(maxClients),
      port_(port),
      refusals_(port, maxClients),
      buffer_(kReceiveBufferSize) {
    if (!loop_.watch(listener_.get(), kWantRead, [this](unsigned) { acceptClients(); }))
        throw std::runtime_error(socketErrorText(lastSocketError()));
}

void TcpServer::Loop::run(std::atomic<bool>& serving) {
    bool failed = true;
    try {
        loop_.run();
        failed = false;
    } catch (const std::exception& error) {
        sayFailure(error.what());
    }
    while (!clients_.empty()) drop(*clients_.begin()->second);
    loop_.unwatch(listener_.get());
    listener_.reset();
    if (failed) serving = false;
}

void TcpServer::Loop::sayFailure(const char* reason) {
    const std::string text = "serwer na porcie " + std::to_string(port_) + " przestał działać: " + reason +
                             ". Połączenia klientów zamknięte; włącz serwer ponownie („Active”).";
    std::fprintf(stderr, "Pelvan: %s\n", text.c_str());
    std::fflush(stderr);
    if (!onFailure_) return;
    try {
        onFailure_(text);
    } catch (...) {
        // said on stderr already; the connections are closed whatever the handler did
    }
}

// Takes every connection waiting. The one place where a connection comes in.
void TcpServer::Loop::acceptClients() {
    for (;;) {
        UniqueFd fd = acceptConnection(listener_.get());  // non-blocking, as the listener
        if (fd) {
            admit(std::move(fd));
            continue;
        }
        const int error = lastSocketError();
        if (acceptAgain(error)) continue;
        if (outOfDescriptors(error)) rest();
        return;
    }
}

void TcpServer::Loop::admit(UniqueFd fd) {
    if (refuseWhenFull(fd, clients_.size(), maxClients_, refusals_)) return sayRefusalsWhenDue();
    std::unique_ptr<Client> client = admitClient(std::move(fd), factory_);
    if (!client) return;
    Client* key = client.get();
    key->events = kWantRead;
    if (!loop_.watch(key->fd.get(), kWantRead, [this, key](unsigned readiness) { serve(*key, readiness); })) {
        key->close();
        return;
    }
    clients_.emplace(key, std::move(client));
}

void TcpServer::Loop::serve(Client& client, unsigned readiness) {
    if (readiness & kFailed) return drop(client);
    if ((readiness & kWritable) && !client.flush()) return drop(client);
    if (readiness & (kReadable | kHungUp)) {
        // A hang-up while reading is paused: the replies can no longer be delivered.
        if (!(client.events & kWantRead)) return drop(client);
        if (!client.receive(buffer_, reply_)) return drop(client);
    }
    if (!updateInterest(client)) drop(client);
}

// Reads while the unsent replies stay under the bound; waits to write while any are unsent.
bool TcpServer::Loop::updateInterest(Client& client) {
    unsigned wanted = kWantNothing;
    if (client.reading()) wanted |= kWantRead;
    if (!client.pending.empty()) wanted |= kWantWrite;
    if (wanted == client.events) return true;
    if (!loop_.setInterest(client.fd.get(), wanted)) return false;
    client.events = wanted;
    return true;
}

void TcpServer::Loop::drop(Client& client) {
    loop_.unwatch(client.fd.get());
    client.close();
    clients_.erase(&client);
}

// Out of descriptors or memory: the listener rests instead of spinning on a connection that
// stays waiting. A listener the loop would not let rest stays watched, and tries again at its
// next readiness.
void TcpServer::Loop::rest() {
    if (loop_.setInterest(listener_.get(), kWantNothing))
        loop_.addTimer(kAcceptPause, [this] { listenAgain(); });
}

// The server never stays deaf while active: a listener that cannot be watched again now is tried
// again after another pause.
void TcpServer::Loop::listenAgain() {
    if (!loop_.setInterest(listener_.get(), kWantRead))
        loop_.addTimer(kAcceptPause, [this] { listenAgain(); });
}

void TcpServer::Loop::sayRefusalsWhenDue() {
    const int ms = refusals_.msUntilDue();
    if (refusalTimer_ || ms < 0) return;
    refusalTimer_ = true;
    loop_.addTimer(std::chrono::milliseconds(ms), [this] {
        refusalTimer_ = false;
        refusals_.sayIfDue();
        sayRefusalsWhenDue();
    });
}

TcpServer::TcpServer(TcpConnectionFactory factory) : factory_(std::move(factory)) {}

TcpServer::~TcpServer() { setActive(false); }

void TcpServer::setActive(bool on) {
    if (!active()) end();  // a server thread that ended on a failure
    if (on == active()) return;
    if (!on) {
        end();
        serving_ = false;
        boundPort_ = 0;
        return;
    }

    // Until the loop runs, a failure closes whatever was opened, and the server stays inactive.
    UniqueFd listener = openListener(defaultPort_);
    const uint16_t port = localPort(listener.get());
    const size_t maxClients = maxClients_ ? *maxClients_ : servedClientLimit(descriptorLimit());
    try {
        loop_ = std::make_unique<Loop>(std::move(listener), factory_, onFailure_, maxClients, port);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("Could not start the server. " + std::string(error.what()) + ".");
    }
    boundPort_ = port;
    serving_ = true;
    loopThread_ = std::thread([loop = loop_.get(), &serving = serving_] { loop->run(serving); });
}

void TcpServer::end() {
    if (!loop_) return;
    loop_->stop();
    if (loopThread_.joinable()) loopThread_.join();
    loop_.reset();
}

}  // namespace pelvan
