// Load generator for Modbus TCP servers: N connections, each with one request outstanding
// (19 registers of unit 1), against our server, a libmodbus server and a bare epoll server,
// each in its own process started from this program's folder; and against our server with
// reads of its diagnostic blocks (8 registers from 4096 of unit 1, from 8192). Prints requests
// per second, p50/p99/worst latency and how evenly the connections were served (the slowest
// connection's answers over the fastest one's), the medians of several runs, and our server's
// memory with 1000 idle connections. Loopback only.
#include "peer_common.h"
#include "support/test_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each connection takes a descriptor here and another in the server, which is why main lifts the
// descriptor limit first.
constexpr int kIdleConnections = 1000;

// The read each connection repeats.
struct Read {
    uint16_t first = 0;
    uint16_t count = 19;
    // 9 bytes precede the data: the 7-byte Modbus TCP header, the function code and the byte
    // count. 19 registers make 47 bytes, 8 make 25.
    int responseSize() const { return 9 + 2 * count; }
};
const int kConnectionCounts[] = {1, 8, 64, 256};

// Entries may share a process: those with `started` false copy the pid and port of another, so
// only the entry that started it may stop it.
struct Peer {
    std::string name;
    pid_t pid = -1;
    uint16_t port = 0;
    Read read;
    bool started = true;  // false: another entry's process, read another way
};

struct Result {
    double requestsPerSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
    double maxMicros = 0;
    double evenness = 0;  // answers of the slowest connection over those of the fastest
};

// Appends the text of errno as it stands, so call it right after the system call that failed.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "modbus_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string ownFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) fail("readlink");
    // readlink writes no terminating zero, so the length must come from its result.
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// Blocks until the child has printed its port line, so a server is ready for connections once this
// returns.
Peer startPeer(const std::string& name, const std::string& program) {
    int out[2];
    if (pipe(out) != 0) fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the stdio buffers copied from the parent
        // unflushed; the parent then reads an empty line and reports that the peer did not start.
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // pipe when a child dies before printing.
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    // From here on nobody reads the child's output, so a peer that printed more would get SIGPIPE.
    close(out[0]);
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "PORT %u", &port) != 1) fail(name + " did not start");
    return {name, pid, static_cast<uint16_t>(port), Read{}, true};
}

// Waits until the process is gone and reaps it; call it once per process, as the pid may be reused
// afterwards.
void stopPeer(const Peer& peer) {
    kill(peer.pid, SIGTERM);
    waitpid(peer.pid, nullptr, 0);
}

int connectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
    // Without Nagle's algorithm a small request leaves at once, even while earlier bytes are
    // unacknowledged.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendRequest(int fd, uint16_t transaction, Read read = {}) {
    // Protocol 0, then length 6 for what follows it: unit 1 (1 byte), function 3, read holding
    // registers (1), first register (2) and count (2).
    const std::string request = pelvan::test::modbusRequest(transaction, 0, 6, 1, 3, read.first, read.count);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        fail("send");
}

// Drives `count` connections for `warmUp` plus `measured`, counting what completes in the latter.
Result runLoad(uint16_t port, Read read, int count, std::chrono::milliseconds warmUp,
               std::chrono::milliseconds measured) {
    // A response is recognised by its length alone; its contents are not looked at.
    const int responseSize = read.responseSize();
    struct Connection {
        int fd;
        Clock::time_point sentAt;
        int received = 0;
        uint16_t transaction = 0;
        int answers = 0;  // in the measured time
    };
    std::vector<Connection> connections;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < count; ++i) {
        connections.push_back({connectTo(port), {}});
        epoll_event event{};
        event.events = EPOLLIN;
        // The index, not a pointer: the vector may move its elements while it still grows.
        event.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(epoll, EPOLL_CTL_ADD, connections.back().fd, &event);
    }
    const auto start = Clock::now();
    const auto measureFrom = start + warmUp;
    const auto end = measureFrom + measured;
    // One request per connection starts the load; after that each complete answer triggers the
    // next, so never more than one is outstanding on a connection.
    for (Connection& c : connections) {
        c.sentAt = Clock::now();
        sendRequest(c.fd, ++c.transaction, read);
    }
    std::vector<uint32_t> latencies;
    // Room for 4 194 304 latencies (16 MiB) up front, so that growing the vector does not disturb
    // the timing before that many.
    latencies.reserve(1 << 22);
    epoll_event events[256];
    char buffer[4096];
    for (auto now = Clock::now(); now < end;) {
        // The 100 ms limit lets the loop see `end` even when no server answers. Up to 256 events
        // fit, as many as the largest connection count.
        const int n = epoll_wait(epoll, events, 256, 100);
        for (int i = 0; i < n; ++i) {
            Connection& c = connections[events[i].data.u32];
            // One recv per event keeps the blocking socket from waiting; epoll is level-triggered,
            // so bytes left over are reported again.
            const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
            if (got <= 0) fail("the server closed a connection");
            c.received += static_cast<int>(got);
            // An answer may come in parts, say 20 and then 27 of 47 bytes; the sum is kept until
            // it is whole.
            if (c.received < responseSize) continue;
            if (c.received > responseSize) fail("more than one response");
            now = Clock::now();
            // Sent and answered within the measured time: with 300 ms of warm-up, a request sent
            // at 299 ms and answered at 301 ms is left out.
            if (c.sentAt >= measureFrom && now < end) {
                // Nanoseconds in 32 bits reach about 4.29 s, and a counted latency cannot exceed
                // the measured time.
                latencies.push_back(static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now - c.sentAt).count()));
                ++c.answers;
            }
            c.received = 0;
            c.sentAt = now;
            sendRequest(c.fd, ++c.transaction, read);
        }
        now = Clock::now();
    }
    int fewest = connections.front().answers, most = fewest;
    for (Connection& c : connections) {
        fewest = std::min(fewest, c.answers);
        most = std::max(most, c.answers);
        close(c.fd);
    }
    close(epoll);

    Result result;
    result.requestsPerSecond =
        static_cast<double>(latencies.size()) * 1000.0 / static_cast<double>(measured.count());
    if (!latencies.empty()) {
        // Rank rounded down: of 1000 latencies, p50 takes index 499 and p99 index 989. nth_element
        // reorders the vector without a full sort, which harms neither the later ranks nor the
        // maximum.
        auto percentile = [&](double p) {
            auto at = latencies.begin() +
                      static_cast<std::ptrdiff_t>(p * static_cast<double>(latencies.size() - 1));
            std::nth_element(latencies.begin(), at, latencies.end());
            return *at / 1000.0;
        };
        result.p50Micros = percentile(0.50);
        result.p99Micros = percentile(0.99);
        result.maxMicros = *std::max_element(latencies.begin(), latencies.end()) / 1000.0;
    }
    result.evenness = most > 0 ? static_cast<double>(fewest) / most : 0;
    return result;
}

// The kernel gives VmRSS in KiB; -1 when the process has no such line or cannot be read.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Skips the rest of the line, so that a word of a value is not taken for a key.
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

// Resident memory of `peer` before and with kIdleConnections connections, each served once.
std::pair<long, long> idleMemory(const Peer& peer) {
    const long before = residentKiB(peer.pid);
    std::vector<int> fds;
    char buffer[256];
    for (int i = 0; i < kIdleConnections; ++i) {
        fds.push_back(connectTo(peer.port));
        sendRequest(fds.back(), 1);
    }
    // A connect can succeed before the server has accepted it; an answer on every connection
    // proves that the server holds them all when its memory is read.
    for (int fd : fds) {
        int got = 0;
        while (got < Read{}.responseSize()) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) fail("idle connection");
            got += static_cast<int>(n);
        }
    }
    const long with = residentKiB(peer.pid);
    for (int fd : fds) close(fd);
    return {before, with};
}

// Needs at least one value; of 7 runs it takes the fourth smallest, of an even number the mean of
// the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int seconds10 = 10;  // measured tenths of a second per load
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--tenths") == 0)
            seconds10 = std::atoi(argv[i + 1]);
    }
    // Before the peers start, since they inherit the limit through fork and exec.
    pelvan::bench::raiseDescriptorLimit();
    const std::string folder = ownFolder();
    // Our server must stay first: the diagnostic entries and the memory measurement use peers[0].
    std::vector<Peer> peers = {startPeer("pelvan", folder + "/modbus_bench_pelvan"),
                               startPeer("libmodbus", folder + "/modbus_bench_libmodbus"),
                               startPeer("bare", folder + "/modbus_bench_bare")};
    for (const auto& [name, first] : {std::pair{"pelvan-4096", 4096}, std::pair{"pelvan-8192", 8192}})
        peers.push_back({name, peers[0].pid, peers[0].port, Read{static_cast<uint16_t>(first), 8}, false});

    // Ahead of the loads, so that memory they make the server keep does not count as idle.
    const auto [before, with] = idleMemory(peers[0]);
    std::printf("pelvan resident memory: %ld KiB idle, %ld KiB with %d idle connections (%.1f KiB each)\n",
                before, with, kIdleConnections, static_cast<double>(with - before) / kIdleConnections);

    // samples[peer][connections] = one Result per run; the peers take turns in every run.
    std::map<std::string, std::map<int, std::vector<Result>>> samples;
    const auto warmUp = std::chrono::milliseconds(300);
    const auto measured = std::chrono::milliseconds(100 * seconds10);
    for (int run = 0; run < runs; ++run)
        for (int count : kConnectionCounts)
            for (const Peer& peer : peers)
                samples[peer.name][count].push_back(runLoad(peer.port, peer.read, count, warmUp, measured));
    for (const Peer& peer : peers)
        if (peer.started) stopPeer(peer);

    std::printf("\nmedians of %d runs, %.1f s each\n", runs, seconds10 / 10.0);
    std::printf("%-12s %5s %12s %10s %10s %8s %10s %9s\n", "server", "conns", "requests/s", "p50 us",
                "p99 us", "p99/p50", "worst us", "slow/fast");
    for (const Peer& peer : peers)
        for (int count : kConnectionCounts) {
            std::vector<double> rps, p50, p99, tail, worst, evenness;
            for (const Result& r : samples[peer.name][count]) {
                rps.push_back(r.requestsPerSecond);
                p50.push_back(r.p50Micros);
                p99.push_back(r.p99Micros);
                tail.push_back(r.p50Micros > 0 ? r.p99Micros / r.p50Micros : 0);
                worst.push_back(r.maxMicros);
                evenness.push_back(r.evenness);
            }
            std::printf("%-12s %5d %12.0f %10.1f %10.1f %8.2f %10.0f %9.2f\n", peer.name.c_str(), count,
                        median(rps), median(p50), median(p99), median(tail), median(worst), median(evenness));
        }
    // Ratios run by run, where the peers met the same state of the machine; then their median.
    auto ratio = [&](const std::string& one, const std::string& other, int count) {
        // Runs of 100, 60 and 90 against 50, 40 and 30 give 2, 1.5 and 3, so 2; dividing the
        // medians would give 90 / 40 = 2.25.
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run)
            ratios.push_back(samples[one][count][run].requestsPerSecond /
                             samples[other][count][run].requestsPerSecond);
        return median(ratios);
    };
    std::printf("\nthroughput ratios (median of the runs' ratios)\n");
    std::printf("%5s %18s %14s %14s %14s\n", "conns", "pelvan/libmodbus", "pelvan/bare", "4096/pelvan",
                "8192/pelvan");
    // The last two columns compare reads of 8 registers with our server's own reads of 19, so the
    // answers differ in size as well as in block.
    for (int count : kConnectionCounts)
        std::printf("%5d %18.2f %14.2f %14.2f %14.2f\n", count, ratio("pelvan", "libmodbus", count),
                    ratio("pelvan", "bare", count), ratio("pelvan-4096", "pelvan", count),
                    ratio("pelvan-8192", "pelvan", count));
    return 0;
}
