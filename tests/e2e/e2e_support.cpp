/*
 * Gives tests a loopback TCP client for Modbus traffic, along with process and timing helpers. The
 * client's calls share one descriptor, opened in the constructor and closed in the destructor; a
 * failed connection throws nothing, so connected() has to be checked first. Receives turn their
 * patience into a fixed deadline, so that retries and partial reads use up one common allowance.
 * Response reading builds on the exact-count receive: first the header, then whatever the header
 * says is still to come.
 */
#include "e2e_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pelvan::e2e {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMbapHeaderSize = 6;  // identifiers and the length field
constexpr size_t kHeaderSize = 8;      // MBAP header, unit and function code
constexpr size_t kMaskWriteSize = 12;
constexpr uint8_t kFunctionWriteMask = 6;

// Clamped at zero because poll takes a negative timeout as "wait without limit". Fractions are cut
// off, so 0.9 ms left gives 0.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (!condition()) {
        // One last look, so a condition that came true during the final sleep still counts.
        if (Clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

uint64_t raiseDescriptorLimit(uint64_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) return limit.rlim_cur;
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (raised.rlim_max < wanted) raised.rlim_max = wanted;  // allowed to root only
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        // A refused setrlimit changes nothing, so the soft limit is now taken up to the existing
        // hard one. With a hard limit of 4096 and 10000 wanted the result is 4096, hence callers
        // must compare the returned value.
        raised.rlim_max = limit.rlim_max;
        raised.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

std::string modbusRequest(uint16_t transactionId, uint16_t protocolId, uint16_t length,
                          uint8_t unit, uint8_t function, uint16_t first, uint16_t count) {
    std::string out;
    // The length is written as given, not computed, so malformed headers can be built too. A
    // well-formed request has 6 here: unit, function and two 16-bit fields.
    for (uint16_t word : {transactionId, protocolId, length}) {
        out.push_back(static_cast<char>(word >> 8));
        out.push_back(static_cast<char>(word & 0xFF));
    }
    out.push_back(static_cast<char>(unit));
    out.push_back(static_cast<char>(function));
    for (uint16_t word : {first, count}) {
        out.push_back(static_cast<char>(word >> 8));
        out.push_back(static_cast<char>(word & 0xFF));
    }
    return out;
}

LoopbackClient::LoopbackClient(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    // Small pieces of a request go out at once instead of waiting for earlier ones to be
    // acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
}

LoopbackClient::~LoopbackClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool LoopbackClient::sendAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a connection closed by the peer an error return; otherwise SIGPIPE
        // could end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> LoopbackClient::receive(size_t count, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    std::string out(count, '\0');
    size_t got = 0;
    while (got < count) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Bytes already taken are dropped with `out`, so after a timeout the stream may no longer
        // stand at the start of a response.
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return out;
}

std::optional<std::string> LoopbackClient::receiveResponse(uint8_t kod, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    auto header = receive(kHeaderSize, patience);
    if (!header) return std::nullopt;
    size_t total;
    // The reply's own function byte is checked as well, since an exception carries 0x86 and is
    // framed by its length: 3 gives 9 bytes in all.
    if (kod == kFunctionWriteMask && static_cast<uint8_t>((*header)[7]) == kFunctionWriteMask) {
        total = kMaskWriteSize;
    } else {
        const size_t length = static_cast<size_t>(static_cast<uint8_t>((*header)[4])) << 8 |
                              static_cast<uint8_t>((*header)[5]);
        total = kMbapHeaderSize + length;
        // A length of 0 or 1 would make the unsigned subtraction below wrap around to a huge
        // count.
        if (total < kHeaderSize) return std::nullopt;
    }
    if (total == kHeaderSize) return header;
    auto rest = receive(total - kHeaderSize, std::chrono::milliseconds(remainingMs(deadline)));
    if (!rest) return std::nullopt;
    return *header + *rest;
}

bool LoopbackClient::quietAndOpen() {
    pollfd p{fd_, POLLIN, 0};
    // End of stream also counts as readable, so a single zero-timeout poll covers both conditions.
    return ::poll(&p, 1, 0) == 0;
}

bool LoopbackClient::waitClosed(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    char scratch[4096];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // Data still queued is read and discarded, because the end of the stream shows only after
        // it.
        const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;  // end of stream, or reset
    }
}

}  // namespace pelvan::e2e
