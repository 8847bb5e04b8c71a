/*
 * Runs a thread that waits for the current test's deadline and ends the process if that test is
 * still in progress. GoogleTest's start and end events set and clear the test's name under the
 * mutex the thread waits with.
 */
#include "support/test_watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace pelvan::test {

namespace {

using Clock = std::chrono::steady_clock;

class Watchdog : public testing::EmptyTestEventListener {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() override {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void OnTestStart(const testing::TestInfo& info) override {
        {
            std::lock_guard lock(mutex_);
            running_ = std::string(info.test_suite_name()) + "." + info.name();
            deadline_ = Clock::now() + kTestBound;
        }
        changed_.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        // Needs no notify: at the old deadline the thread finds the name empty and goes back to an
        // untimed wait.
        running_.clear();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            if (running_.empty()) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && !running_.empty() &&
                       Clock::now() >= deadline_) {
                // A new test may have moved deadline_ just as the wait timed out, hence the second
                // look at the clock.
                std::fprintf(stderr, "\n%s: still running after %lld s, stopped as hung\n", running_.c_str(),
                             static_cast<long long>(kTestBound.count()));
                std::fflush(stderr);
                // Skips destructors and exit handlers, which could block on the hung test.
                std::_Exit(1);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string running_;  // the test in progress, empty between tests
    Clock::time_point deadline_;
    bool ended_ = false;
    // Declared last, so that all watch() uses exists before the thread starts.
    std::thread thread_;
};

}  // namespace

void watchEveryTest() { testing::UnitTest::GetInstance()->listeners().Append(new Watchdog); }

}  // namespace pelvan::test
