#include "net/event_loop.h"

#include "net/socket_calls.h"

#include <climits>
#include <stdexcept>
#include <string>

namespace pelvan {

bool EventLoop::watch(UniqueFd::Handle socket, unsigned interest, SocketHandler handler) {
    if (!poller_.add(socket, interest)) return false;
    watches_[socket] = std::make_unique<Watch>(Watch{interest, std::move(handler)});
    return true;
}

bool EventLoop::setInterest(UniqueFd::Handle socket, unsigned interest) {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return false;
    Watch& watch = *found->second;
    if (watch.interest == interest) return true;
    if (!poller_.change(socket, interest)) return false;
    watch.interest = interest;
    return true;
}

void EventLoop::unwatch(UniqueFd::Handle socket) {
    const auto found = watches_.find(socket);
    if (found == watches_.end()) return;
    poller_.remove(socket);
    // The round in progress may still hold this watch's readiness, and a socket opened
    // meanwhile may have the same number: the watch lives on, marked, until the round ends.
    found->second->ended = true;
    ended_.push_back(std::move(found->second));
    watches_.erase(found);
}

EventLoop::TimerId EventLoop::addTimer(Clock::duration after, Task task) {
    const TimerId id = nextTimer_++;
    const Clock::time_point due = Clock::now() + after;
    timers_.emplace(std::make_pair(due, id), std::move(task));
    timerDue_.emplace(id, due);
    return id;
}

void EventLoop::cancelTimer(TimerId id) {
    const auto found = timerDue_.find(id);
    if (found == timerDue_.end()) return;
    timers_.erase({found->second, id});
    timerDue_.erase(found);
}

void EventLoop::post(Task task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    poller_.wake();
}

void EventLoop::run() {
    while (!stopping_) {
        runPosted();
        if (stopping_) break;
        if (!poller_.wait(msUntilNextTimer(), ready_))
            throw std::runtime_error("czekanie na gniazda nie powiodło się (" +
                                     socketErrorText(lastSocketError()) + ")");
        // Every handler of the round sees the watches as they were when the wait ended.
        round_.clear();
        for (const ReadySocket& ready : ready_) {
            const auto found = watches_.find(ready.socket);
            if (found != watches_.end()) round_.emplace_back(found->second.get(), ready.readiness);
        }
        for (const auto& [watch, readiness] : round_) {
            if (!watch->ended) watch->handler(readiness);
        }
        ended_.clear();
        runDueTimers();
    }
    stopping_ = false;
}

int EventLoop::msUntilNextTimer() const {
    if (timers_.empty()) return -1;
    const Clock::duration left = timers_.begin()->first.first - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounded up: a wait that ends before the timer is due would only wait again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void EventLoop::runPosted() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(postedMutex_);
        tasks.swap(posted_);
    }
    for (Task& task : tasks) task();
}

// Only the timers due when the step begins: a timer that adds another due at once leaves it to
// the next round, after a look at the sockets.
void EventLoop::runDueTimers() {
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        const auto first = timers_.begin();
        Task task = std::move(first->second);
        timerDue_.erase(first->first.second);
        timers_.erase(first);
        task();
    }
}

}  // namespace pelvan
