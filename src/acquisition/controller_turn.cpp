/*
 * Holds one conversation with a controller on its own thread, from connect to close, and notes
 * what was heard. The constructor prepares the client and then starts the thread, which runs
 * converse() and, once connected, listen(). Client failures become values in the turn's notes,
 * while other exceptions are kept for the owner. The owner may read the notes only after the done
 * flag is set.
 */
#include "acquisition/controller_turn.h"

#include "acquisition/controller_protocol.h"

#include <utility>

namespace pelvan {

namespace {

// Runs a step of the conversation; false when the client failed.
template <class Step>
bool tried(Step step) {
    try {
        step();
        return true;
    } catch (const TcpClientError&) {
        // Only the client's own error is absorbed here; anything else travels up to the catch in
        // the thread's body.
        return false;
    }
}

}  // namespace

ControllerTurn::ControllerTurn(Setup setup, const std::atomic<bool>& abort, std::atomic<int>& openConnections)
    : host_(setup.host),
      start_(std::chrono::steady_clock::now()),
      latestEnd_(start_ + std::chrono::milliseconds(setup.connectTimeoutMs + setup.readTimeoutMs)),
      openConnections_(openConnections) {
    client_.Host = setup.host;
    client_.Port = setup.port;
    client_.ConnectTimeout = setup.connectTimeoutMs;
    client_.ReadTimeout = setup.readTimeoutMs;
    // The callbacks write through eventLines_, so converse() can redirect them from the opening to
    // the closing lines.
    client_.OnStatus = [this](const std::string& text) {
        eventLines_->push_back("IdTCPClient1SocketAllocated " + text);
    };
    client_.OnConnected = [this] { eventLines_->push_back("IdTCPClient1Connected"); };
    client_.OnDisconnected = [this] { eventLines_->push_back("IdTCPClient1Disconnected"); };
    // A termination fails the wait in progress as a lost connection.
    client_.OnIdle = [&abort] {
        if (abort.load(std::memory_order_relaxed)) throw TcpClientError("Connection lost.");
    };
    // Started last, because the thread uses the client and callbacks set up above.
    thread_ = std::thread([this, connect = std::move(setup.connect)] {
        try {
            converse(connect);
        } catch (...) {
            // An exception leaving a thread's function would terminate the program.
            error_ = std::current_exception();
        }
        end_ = std::chrono::steady_clock::now();
        // The release store pairs with the acquire in done(), so a caller that sees true also sees
        // the notes, error_ and end_ written before it.
        done_.store(true, std::memory_order_release);
    });
}

ControllerTurn::~ControllerTurn() { thread_.join(); }

void ControllerTurn::converse(const std::function<void(TcpClient&)>& connect) {
    tried([&] { connect(client_); });
    talk_.connected = client_.Connected();
    eventLines_ = &talk_.closingLines;
    if (!talk_.connected) return;
    // Counted while open, however the conversation ends.
    struct OpenConnection {
        std::atomic<int>& count;
        explicit OpenConnection(std::atomic<int>& c) : count(c) {
            count.fetch_add(1, std::memory_order_relaxed);
        }
        ~OpenConnection() { count.fetch_sub(1, std::memory_order_relaxed); }
        OpenConnection(const OpenConnection&) = delete;
        OpenConnection& operator=(const OpenConnection&) = delete;
    } open(openConnections_);
    listen();
    client_.Disconnect();
}

void ControllerTurn::listen() {
    TurnTalk& t = talk_;
    // A failed send does not end the turn; the read below is still tried.
    t.sendFailed = !tried([this] { sendRequest(client_, kRequestText); });
    t.requestTime = std::chrono::system_clock::now();

    std::string line;
    if (!tried([&] { line = client_.ReadLnWait(kHeaderEmptyLineLimit); })) {
        t.failure = TurnFailure::FirstRead;
        return;
    }
    t.headerLines.push_back(line);
    // Lines before the header are answered with a fresh request; the wait gives up after
    // kMaxHeaderRequests repeats as if the last one had failed.
    for (int repeats = 0; !isReplyHeader(line); ++repeats) {
        // With a limit of 100, the first request and 100 repeats go out, and the next pass fails
        // before sending.
        if (repeats >= kMaxHeaderRequests || !tried([&] {
                sendRequest(client_, kRequestText);
                line = client_.ReadLnWait(kHeaderEmptyLineLimit);
            })) {
            t.failure = TurnFailure::Repeat;
            return;
        }
        t.headerLines.push_back(line);
    }
    t.headerRead = true;

    const std::optional<ReplyHeader> header = parseReplyHeader(line);
    // An unparsable header leaves headerRead true and failure unset.
    if (!header) return;
    const bool twoLines = header->lineCountDigit > 1;
    // Characters '3' and '2' at offsets 2 and 3 mean three records of two lines, so six reads; a
    // count of zero or below reads nothing.
    for (int r = 0; r < header->recordCount; ++r) {
        TurnTalk::Record record;
        if (!tried([&] { record.line1 = client_.ReadLnWait(kRecordLineEmptyLineLimit); })) {
            t.failure = TurnFailure::RecordLine1;
            return;
        }
        if (twoLines && !tried([&] { record.line2 = client_.ReadLnWait(kSecondRecordLineEmptyLineLimit); })) {
            // Kept apart so that records holds only complete ones.
            t.partialLine1 = record.line1;
            t.failure = TurnFailure::RecordLine2;
            return;
        }
        t.records.push_back(std::move(record));
    }
}

}  // namespace pelvan
