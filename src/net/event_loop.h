// EventLoop: one thread's loop over sockets, timers and tasks handed over from other threads,
// written once for every platform; the wait itself is the platform's EventPoller.
//
// Everything but post() belongs to the thread that runs the loop (or to whoever holds the loop
// before run() and after it returns). A round of the loop runs the tasks posted so far, waits
// for the first of: a watched socket ready, the next timer due, a post(); then runs the
// handler of each ready socket once (so busy sockets take turns) and the timers that are due,
// oldest first. A wait that fails ends run() with an exception: the loop never ends without a
// word.
#pragma once

#include "net/event_poller.h"
#include "net/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelvan {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;
    // Called with the socket's readiness (SocketReadiness bits).
    using SocketHandler = std::function<void(unsigned readiness)>;
    using TimerId = uint64_t;

    // Throws std::runtime_error naming the system's reason when the system gives no poller.
    EventLoop() = default;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Watches `socket` for `interest` (SocketInterest bits), calling `handler` when it is
    // ready; the socket stays the caller's, and must stay open until unwatch(). False when the
    // system refuses (lastSocketError() says why): nothing is watched then.
    bool watch(UniqueFd::Handle socket, unsigned interest, SocketHandler handler);
    // Changes what a watched socket is watched for; false, and the watch as it was, when the
    // system refuses.
    bool setInterest(UniqueFd::Handle socket, unsigned interest);
    // Ends the watch; a readiness that the last wait found is no longer handed to the handler.
    void unwatch(UniqueFd::Handle socket);

    // Runs `task` once, `after` from now. Timers due at the same time run in the order added.
    TimerId addTimer(Clock::duration after, Task task);
    // Forgets a timer that has not run yet; nothing for one that ran or was cancelled.
    void cancelTimer(TimerId id);

    // The wake-up: runs `task` on the loop's thread at its next round, in the order posted.
    // Safe from any thread, also while the loop is not running (the task then waits for run()).
    void post(Task task);

    // Runs rounds until stop(). Throws std::runtime_error, naming the system's reason, when the
    // wait for events fails; a task, a handler or a timer that throws ends run() likewise.
    void run();
    // run() returns at the end of this round.
    void stop() { stopping_ = true; }

private:
    struct Watch {
        unsigned interest;
        SocketHandler handler;
        bool ended = false;  // unwatched during this round: its readiness is stale
    };

    int msUntilNextTimer() const;
    void runPosted();
    void runDueTimers();

    EventPoller poller_;
    std::unordered_map<UniqueFd::Handle, std::unique_ptr<Watch>> watches_;
    // Watches ended during the round in progress, freed when it ends.
    std::vector<std::unique_ptr<Watch>> ended_;
    // Timers by (when due, id): the ids grow, so those due at once run in the order added.
    std::map<std::pair<Clock::time_point, TimerId>, Task> timers_;
    std::unordered_map<TimerId, Clock::time_point> timerDue_;
    TimerId nextTimer_ = 1;
    bool stopping_ = false;

    std::mutex postedMutex_;
    std::vector<Task> posted_;  // guarded by postedMutex_

    std::vector<ReadySocket> ready_;
    std::vector<std::pair<Watch*, unsigned>> round_;
};

}  // namespace pelvan
