/*
 * Gives tests a plain TCP connection on which they send exact bytes and check what comes back, and
 * builds Modbus TCP frames to send on it. The connection is made in the constructor, and fd_ is
 * filled only when every step has succeeded. The receiving methods turn their patience into a
 * steady-clock deadline and poll before each read, so a blocking socket does not hold them past
 * it. A whole response is read in two parts on that basis, header first, because the header tells
 * how much follows.
 */
#include "support/test_socket.h"

#include "net/socket_calls.h"
#include "support/loopback_peer.h"

#include <algorithm>

namespace pelvan::test {

namespace {

using Clock = std::chrono::steady_clock;

// The length field counts what follows it, the unit included, so a frame takes 6 + length bytes.
constexpr size_t kMbapHeaderSize = 6;  // identifiers and the length field
constexpr size_t kHeaderSize = 8;      // MBAP header, unit and function code

// Rounds towards zero: with under a millisecond left it gives 0, and past the deadline it is
// negative. The polling loops stop on both, since a negative time-out would make poll wait without
// end.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// True when `fd` has something to read (data, or the end of the stream) within `patience`.
bool readable(UniqueFd::Handle fd, std::chrono::milliseconds patience) {
    PollEntry p{};
    p.fd = fd;
    p.events = POLLIN;
    return pollSockets(&p, 1, static_cast<int>(patience.count())) > 0;
}

// The socket address of `address` (IPv4 or IPv6 text) at `port`; its size, 0 when the text is none.
SocketLength socketAddress(const char* address, uint16_t port, sockaddr_storage& storage) {
    storage = {};
    if (std::string(address).find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        return inet_pton(AF_INET6, address, &a->sin6_addr) == 1 ? static_cast<SocketLength>(sizeof *a) : 0;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    return inet_pton(AF_INET, address, &a->sin_addr) == 1 ? static_cast<SocketLength>(sizeof *a) : 0;
}

}  // namespace

RawClient::RawClient(uint16_t port, const char* address, int receiveBuffer, const char* source) {
    sockaddr_storage storage{};
    const SocketLength size = socketAddress(address, port, storage);
    // This and the later early returns leave fd_ empty; a socket already opened closes with its
    // local owner.
    if (size == 0) return;
    UniqueFd fd = openStreamSocket(storage.ss_family, false);
    if (!fd) return;
    if (source) {
        sockaddr_storage local{};
        // Port 0 lets the system choose the local port; only the source address is fixed.
        const SocketLength localSize = socketAddress(source, 0, local);
        if (localSize == 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), localSize) != 0) return;
    }
    // Set before connecting, because the TCP handshake settles the window scale from the buffer
    // size.
    if (receiveBuffer > 0) setSocketOption(fd.get(), SOL_SOCKET, SO_RCVBUF, receiveBuffer);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), size);
    } while (rc != 0 && mustWait(lastSocketError()));
    if (rc != 0) return;
    setSocketOption(fd.get(), IPPROTO_TCP, TCP_NODELAY, 1);
    fd_ = std::move(fd);
}

// The qualifier is needed: inside the class the plain name finds this method, not the free
// function.
bool RawClient::sendAll(const std::string& data) { return test::sendAll(fd_.get(), data); }

std::optional<std::string> RawClient::receive(size_t count, std::chrono::milliseconds patience) {
    std::string got;
    const auto deadline = Clock::now() + patience;
    while (got.size() < count) {
        const auto left = remaining(deadline);
        if (left.count() <= 0) return std::nullopt;
        if (!readable(fd_.get(), left)) continue;
        char buffer[4096];
        // Asks for no more than is still missing, so the bytes of a following response stay in the
        // socket for the next call.
        const long n =
            ::recv(fd_.get(), buffer, static_cast<int>(std::min(sizeof buffer, count - got.size())), 0);
        if (n < 0 && mustWait(lastSocketError())) continue;
        if (n <= 0) return std::nullopt;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

std::optional<std::string> RawClient::receiveResponse(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    auto header = receive(kHeaderSize, patience);
    if (!header) return std::nullopt;
    // Big-endian, and unsigned before widening, or a byte from 0x80 up could turn negative. Bytes
    // 0 and 3 give 3, so the total is 9 and one byte remains to be read.
    const size_t length =
        static_cast<size_t>(static_cast<uint8_t>((*header)[4])) << 8 | static_cast<uint8_t>((*header)[5]);
    const size_t total = kMbapHeaderSize + length;
    // A length below 2 cannot cover unit and function code; going on would wrap the subtraction
    // below.
    if (total < kHeaderSize) return std::nullopt;
    if (total == kHeaderSize) return header;
    // Both parts share one deadline, so the header's wait shortens this one.
    auto rest = receive(total - kHeaderSize, remaining(deadline));
    if (!rest) return std::nullopt;
    return *header + *rest;
}

// A connection closed by the server also counts as an arrival and gives false.
bool RawClient::nothingArrives(std::chrono::milliseconds quiet) { return !readable(fd_.get(), quiet); }

bool RawClient::waitClosed(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const auto left = remaining(deadline);
        if (left.count() <= 0) return false;
        if (!readable(fd_.get(), left)) continue;
        char buffer[4096];
        const long n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        // Data still arriving is dropped until the stream ends; an error such as a reset counts as
        // closed too.
        if (n == 0 || (n < 0 && !mustWait(lastSocketError()))) return true;
    }
}

uint16_t RawClient::localPort() const {
    sockaddr_storage address{};
    SocketLength size = sizeof address;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// The length is the caller's and is not checked against the content; 6 matches the bytes after it.
std::string modbusRequest(uint16_t transactionId, uint16_t protocolId, uint16_t length, uint8_t unit,
                          uint8_t function, uint16_t first, uint16_t count) {
    return bytes({transactionId >> 8, transactionId & 0xFF, protocolId >> 8, protocolId & 0xFF, length >> 8,
                  length & 0xFF, unit, function, first >> 8, first & 0xFF, count >> 8, count & 0xFF});
}

std::string modbusFrame(uint16_t transactionId, uint8_t unit, const std::string& pdu) {
    // One more for the unit byte: a PDU of 5 bytes gives length 6 and a frame of 12.
    const size_t length = pdu.size() + 1;
    return bytes({transactionId >> 8, transactionId & 0xFF, 0, 0, static_cast<int>(length >> 8),
                  static_cast<int>(length & 0xFF), unit}) +
           pdu;
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    // Keeps the low eight bits of each value, and zero bytes stay in the string.
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

}  // namespace pelvan::test
