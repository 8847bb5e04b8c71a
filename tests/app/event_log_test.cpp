/*
 * Checks that a reader with its own cursor gets each appended line once and learns of a clear in
 * between, also while four threads append.
 */
#include "event_log.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pelvan;

TEST(EventLog, ReaderSeesBatchesAndClears) {
    EventLog log;
    EventLog::Cursor cursor;
    log.append("a");
    log.append("b");
    auto changes = log.changesSince(cursor);
    EXPECT_FALSE(changes.cleared);
    EXPECT_EQ(changes.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(log.changesSince(cursor).lines.empty());

    log.clear();
    log.append("c");
    // One call reports the clear together with the line added after it, so a reader must empty its
    // view first.
    changes = log.changesSince(cursor);
    EXPECT_TRUE(changes.cleared);
    EXPECT_EQ(changes.lines, std::vector<std::string>{"c"});
}

TEST(EventLog, ConcurrentAppendsLoseNothing) {
    EventLog log;
    constexpr int kThreads = 4, kLines = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.append(std::to_string(t) + ":" + std::to_string(i));
        });
    EventLog::Cursor cursor;
    size_t seen = 0;
    for (int round = 0; round < 50; ++round) seen += log.changesSince(cursor).lines.size();
    // Only after the joins can the last read pick up the whole remainder of the 4 * 2000 lines.
    for (auto& w : writers) w.join();
    seen += log.changesSince(cursor).lines.size();
    EXPECT_EQ(seen, static_cast<size_t>(kThreads * kLines));
}
