// The simulator as a program: started on free loopback ports, spoken to over TCP.
#include "record_decoder.h"
#include "support/scratch_directory.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <sstream>

// POSIX leaves this declaration to the program; it is passed on so that the simulator inherits the
// test's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = static_cast<int>(pelvan::test::kPatience.count());
const std::string kRequest = "START\r\n\r\n";

// Waits until fd is readable; false after `ms`.
bool readable(int fd, int ms) {
    // poll also returns a positive count when the other side has hung up, so true can mean that
    // the next read returns 0. Callers must handle that as the end of the stream.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Owns one simulator process and the read ends of its output pipes. The constructor returns once
// the simulator is ready, has ended its output or has been silent too long, so a test must check
// ready() before it uses the endpoints.
class SimProcess {
public:
    // Starts the simulator and waits for "ready"; the "listening" lines give the endpoints.
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe descriptors out of the child. The copies that dup2
        // makes as 1 and 2 do not carry the flag and stay open there.
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all = {CONTROLLER_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of `all`, so that vector must be complete before this loop
        // and outlive the spawn call.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        // The parent gives up its write ends next. While it held them, the pipes would not reach
        // end of stream when the child exits, and readLine would run into its timeout.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        for (;;) {
            const std::optional<std::string> line = readLine(out_, outBuffer_);
            if (!line) break;  // ended before it was ready
            if (*line == "ready") {
                ready_ = true;
                break;
            }
            // "listening " has ten characters, so what is kept is the address and port, in the
            // order announced.
            if (line->starts_with("listening ")) endpoints.push_back(line->substr(10));
        }
    }
    ~SimProcess() {
        // A process that was already waited for must not be signalled again, since its pid may by
        // then belong to another one.
        if (pid_ > 0 && !exited_) stop();
        ::close(out_);
        ::close(err_);
    }
    bool ready() const { return ready_; }

    // SIGTERM, then the exit status (-1 if it does not end in time).
    int stop() {
        ::kill(pid_, SIGTERM);
        return waitExit();
    }
    // Polls for the exit, then returns its status, or 128 plus the signal number if a signal ended
    // it: 143 for an unhandled SIGTERM. The tests' check for 0 thus also shows that the simulator
    // handles SIGTERM. After a timeout it kills and reaps the process, so no zombie is left, and
    // returns -1.
    int waitExit() {
        int status = 0;
        exited_ = true;
        if (pelvan::test::waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }))
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        return -1;
    }
    // Takes what is in the pipe now, without waiting for more, and removes it. For the full text
    // of a failed start, call waitExit first.
    std::string stderrText() {
        std::string text;
        char buffer[4096];
        while (readable(err_, 0)) {
            const ssize_t n = ::read(err_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    // Returns one line without its LF and leaves later bytes in `buffer`, so the same buffer must
    // come with the same descriptor each time. The time limit applies to each wait for more bytes,
    // not to the whole line. A last line without an LF gives nullopt and stays in the buffer.
    // Client uses this for its socket too.
    static std::optional<std::string> readLine(int fd, std::string& buffer) {
        for (;;) {
            if (const size_t nl = buffer.find('\n'); nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            if (!readable(fd, kWaitMs)) return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    std::vector<std::string> endpoints;

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outBuffer_;
    bool ready_ = false;
    bool exited_ = false;
};

// One client connection to a simulated controller.
class Client {
public:
    explicit Client(const std::string& endpoint) {
        const size_t colon = endpoint.rfind(':');
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
        inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &address.sin_addr);
        EXPECT_EQ(ntohl(address.sin_addr.s_addr) >> 24, 127u);  // loopback only
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    bool connected() const { return connected_; }
    // Resetting fd_ makes a second call harmless. Without it the destructor could close a
    // descriptor number that another client has since been given.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a SIGPIPE
    // that would end the test program. A failed ASSERT leaves this method but not the calling
    // test.
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The next line with its end stripped (CR LF or LF); nullopt at the end of the stream.
    std::optional<std::string> line() {
        auto l = SimProcess::readLine(fd_, buffer_);
        if (l && !l->empty() && l->back() == '\r') l->pop_back();
        return l;
    }
    // Everything until the other side closes.
    std::string rest() {
        // Bytes that line() has read ahead come first; reading the socket alone would lose them.
        std::string all = std::move(buffer_);
        buffer_.clear();
        char chunk[4096];
        while (readable(fd_, kWaitMs)) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) break;
            all.append(chunk, static_cast<size_t>(n));
        }
        return all;
    }
    void shutdownSend() { ::shutdown(fd_, SHUT_WR); }
    // Does not wait. It is also true once the other side has closed, because the end of the stream
    // counts as readable.
    bool hasData() const { return !buffer_.empty() || readable(fd_, 0); }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

class SimProcessTest : public ::testing::Test {
protected:
    std::string tempPath(const std::string& name) const { return (scratch_ / name).string(); }
    std::string configFile(const std::string& text) const {
        const std::string path = tempPath("plant.ini");
        pelvan::test::writeBytes(path, text);
        return path;
    }
    pelvan::test::ScratchDirectory scratch_{"controller-sim"};
};

TEST_F(SimProcessTest, AnswersStartWithHeaderAndRecordsOfEveryLayout) {
    const std::string readyFile = tempPath("ready");
    SimProcess sim(
        {"--quiet", "--ready-file", readyFile, "--config",
         configFile(
             "[controller]\naddress = 127.0.83.1\nport = 0\ntype = T\nfirst-slave = 5\nslaves = 2\n"
             "temperature = 20.0\nchannel.2 = 61.5\n"
             "[controller]\naddress = 127.0.83.2\nport = 0\ntype = V\nfirst-slave = 20\nslaves = 3\n"
             "lines = 2\ntemperature = 49.4\n"
             "[controller]\naddress = 127.0.83.3\nport = 0\ntype = c\nslaves = 1\ncold-junction = 25.5\n"
             "temperature = 80\n")});
    ASSERT_TRUE(sim.ready()) << sim.stderrText();
    ASSERT_EQ(sim.endpoints.size(), 3u);
    // Port 0: one free port shared by all, as a plant's controllers share one port.
    const std::string port = sim.endpoints[0].substr(sim.endpoints[0].rfind(':'));
    EXPECT_NE(port, ":0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sim.endpoints[i], "127.0.83." + std::to_string(i + 1) + port);
    // The ready file must hold the same lines as standard output, in the same order, and be
    // complete by the time "ready" is printed.
    std::ifstream ready(readyFile);
    for (const std::string& e : sim.endpoints) {
        std::string line;
        std::getline(ready, line);
        EXPECT_EQ(line, "listening " + e);
    }

    const struct {
        char type;
        int first, slaves, lines;
        size_t length;
        int tenths;
    } expected[] = {{'T', 5, 2, 1, 65, 200}, {'V', 20, 3, 2, 69, 494}, {'c', 0, 1, 1, 70, 800}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& x = expected[i];
        Client client(sim.endpoints[i]);
        ASSERT_TRUE(client.connected());
        client.send(kRequest);
        const auto header = client.line();
        ASSERT_TRUE(header);
        // Positions from 1: 'R', a blank, the record count, the line count digit.
        ASSERT_GE(header->size(), 4u);
        EXPECT_EQ((*header)[0], 'R');
        EXPECT_EQ((*header)[2] - 48, x.slaves) << *header;
        EXPECT_EQ((*header)[3] - 48, x.lines) << *header;
        EXPECT_EQ(header->substr(header->find("'C;") + 3), std::to_string(x.first) + ";");
        for (int r = 0; r < x.slaves; ++r) {
            const auto record = client.line();
            ASSERT_TRUE(record);
            EXPECT_EQ(record->size(), x.length) << *record;
            EXPECT_EQ((*record)[0], x.type);
            const auto decoded = sim_test::decodeRecord(*record);
            if (x.type == 'c') {
                // Exact comparison works because the field counts in 1/256 degree: 25.5 is 1 * 16
                // + 9 and 128 / 256.
                EXPECT_DOUBLE_EQ(decoded.coldJunction, 25.5);
            }
            // Type 'T' resolves 0.02 degrees, the others about 0.2: hit or next to it.
            EXPECT_NEAR(*decoded.tenths[0], x.tenths, x.type == 'T' ? 0 : 2) << *record;
            if (x.type == 'T') {
                // channel.2 in the settings is index 1 here, and 61.5 degrees replaces the
                // controller's 20.0.
                EXPECT_EQ(decoded.tenths[1], 615);
            }
            // The second line must be read even where its text matters little, or the next pass
            // would take it for a record.
            if (x.lines == 2) {
                EXPECT_EQ(client.line(), "L2 slave " + std::to_string(x.first + r));
            }
        }
        // A second request on the same connection gets the same reply again.
        client.send(kRequest);
        EXPECT_EQ(client.line(), *header);
    }
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimProcessTest, FaultsOverTheWire) {
    SimProcess sim(
        {"--quiet", "--config",
         configFile("[controller]\naddress = 127.0.83.11\nport = 0\nslaves = 2\njunk-lines = 2\n"
                    "junk-mode = per-request\nempty-lines = 3\nline-end = lf\n"
                    "[controller]\naddress = 127.0.83.12\nport = 0\nslaves = 3\nclose-after-records = 1\n"
                    "close-mid-line = yes\n")});
    ASSERT_TRUE(sim.ready()) << sim.stderrText();
    ASSERT_EQ(sim.endpoints.size(), 2u);
    {
        // Each junk line answers one request; the header comes after the third.
        Client client(sim.endpoints[0]);
        // Requests go out one at a time, so each answer can be tied to its request. The three
        // empty lines belong to the full reply and do not come with the junk lines.
        client.send(kRequest);
        EXPECT_EQ(client.line(), "junk line 1");
        client.send(kRequest);
        EXPECT_EQ(client.line(), "junk line 2");
        client.send(kRequest);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(client.line(), "");
        EXPECT_EQ(client.line(), "R 21'C;0;");
        EXPECT_EQ(client.line()->size(), 69u);
        EXPECT_EQ(client.line()->size(), 69u);
    }
    {
        // Header, one whole record, half the next line, then the end of the stream.
        Client client(sim.endpoints[1]);
        client.send(kRequest);
        // The header still announces 3 records although the connection closes after one and a
        // half.
        EXPECT_EQ(client.line(), "R 31'C;0;");
        EXPECT_EQ(client.line()->size(), 69u);
        const std::string rest = client.rest();
        EXPECT_EQ(rest.size(), 34u);
        EXPECT_EQ(rest.find('\n'), std::string::npos);
        EXPECT_EQ(rest[0], 'V');
    }
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimProcessTest, ADelayedControllerHoldsNoOtherUp) {
    SimProcess sim({"--quiet", "--config",
                    configFile("[controller]\naddress = 127.0.83.21\nport = 0\ndelay = 3000\n"
                               "[controller]\naddress = 127.0.83.22\nport = 0\n")});
    ASSERT_TRUE(sim.ready()) << sim.stderrText();
    Client slow(sim.endpoints[0]), quick(sim.endpoints[1]);
    // The clock starts before the request is sent, so the measured time cannot come out shorter
    // than the real delay. kPatience has to be longer than these 3000 ms, or slow.line() would
    // give up first.
    const auto sent = Clock::now();
    slow.send(kRequest);
    quick.send(kRequest);
    EXPECT_EQ(quick.line(), "R 11'C;0;");
    EXPECT_FALSE(slow.hasData());  // the quick answer came while the slow one waits
    EXPECT_EQ(slow.line(), "R 11'C;0;");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(3000));
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimProcessTest, AClientThatShutsItsSideStillGetsItsDelayedReply) {
    SimProcess sim({"--quiet", "--address", "127.0.83.25", "--port", "0", "--delay", "200", "--slaves", "2"});
    ASSERT_TRUE(sim.ready()) << sim.stderrText();
    Client client(sim.endpoints[0]);
    client.send(kRequest);
    // The simulator sees the end of the client's stream while the reply is still pending. It must
    // not take that for a lost client, and must close once the reply is sent, which ends rest().
    client.shutdownSend();
    const std::string reply = client.rest();  // up to the simulator's close
    EXPECT_TRUE(reply.starts_with("R 21'C;0;\r\n")) << reply;
    // The header is 9 characters plus CR LF, and each record 69 plus CR LF: 11 + 2 * 71 = 153
    // bytes.
    EXPECT_EQ(reply.size(), 11u + 2 * 71u);
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimProcessTest, ManyClientsAtOnceAndClientsThatLeaveEarly) {
    SimProcess sim({"--quiet", "--address", "127.0.83.31", "--port", "0", "--count", "4", "--slaves", "8",
                    "--type", "V", "--lines", "2"});
    ASSERT_TRUE(sim.ready()) << sim.stderrText();
    ASSERT_EQ(sim.endpoints.size(), 4u);
    EXPECT_TRUE(sim.endpoints[3].starts_with("127.0.83.34:"));
    std::vector<std::unique_ptr<Client>> clients;
    // Requests go out on all 200 connections before a reply is read, 50 to each controller. The
    // odd clients leave at once, so the simulator may be writing to connections that are gone; it
    // must go on serving the others and still exit with 0.
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<Client>(sim.endpoints[i % 4]));
        ASSERT_TRUE(clients.back()->connected()) << i;
        clients.back()->send(kRequest);
        if (i % 2) clients.back()->close();  // gone before the reply is read
    }
    for (int i = 0; i < 200; i += 2) {
        const auto header = clients[i]->line();
        ASSERT_TRUE(header) << i;
        // Each controller starts 8 slaves after the one before. Here i is even, so i % 4 is 0 or 2
        // and the first slave is 0 or 16.
        EXPECT_EQ(*header, "R 82'C;" + std::to_string(8 * (i % 4)) + ";");
        // Eight slaves with two lines each make the 16 lines after the header.
        for (int line = 0; line < 16; ++line) ASSERT_TRUE(clients[i]->line()) << i;
    }
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimProcessTest, RefusesAddressesOutsideLoopbackAndBadSettings) {
    {
        SimProcess sim({"--address", "10.1.2.3", "--port", "0"});
        EXPECT_FALSE(sim.ready());
        // No signal is sent: the simulator has to end by itself with status 2. Waiting first also
        // makes sure that its whole message is in the pipe.
        EXPECT_EQ(sim.waitExit(), 2);
        EXPECT_NE(sim.stderrText().find("not an IPv4 loopback address"), std::string::npos);
    }
    {
        SimProcess sim({"--slaves", "12"});
        EXPECT_FALSE(sim.ready());
        EXPECT_EQ(sim.waitExit(), 2);
        EXPECT_NE(sim.stderrText().find("slaves = '12'"), std::string::npos);
    }
}

}  // namespace
