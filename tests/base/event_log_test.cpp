/*
 * Exercises the event log through its two ways out: a reader that pulls new lines with its own
 * cursor, and a save that moves the lines to a file and empties the log. The cursor carries the
 * reader's place from one changesSince call to the next. Two tests run writer threads against
 * these calls and check that no line goes missing.
 */
#include "base/event_log.h"

#include "base/errors.h"
#include "support/scratch_directory.h"
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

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
    changes = log.changesSince(cursor);
    // The flag tells the reader that lines it already holds are gone from the log; the batch
    // starts after the clear.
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
    for (auto& w : writers) w.join();
    // With the writers joined, this read picks up the rest. The 4 * 2000 = 8000 lines must fit in
    // kMaxLines, or old ones could be dropped before the reader gets them.
    seen += log.changesSince(cursor).lines.size();
    EXPECT_EQ(seen, static_cast<size_t>(kThreads * kLines));
}

TEST(EventLog, BeyondItsBoundKeepsTheNewestLinesInOrder) {
    EventLog log;
    EventLog::Cursor cursor;
    log.append("first");
    EXPECT_EQ(log.changesSince(cursor).lines, std::vector<std::string>{"first"});
    const size_t total = EventLog::kMaxLines + 1234;
    for (size_t i = 1; i < total; ++i) log.append(std::to_string(i));

    const auto kept = log.snapshot();
    ASSERT_EQ(kept.size(), EventLog::kMaxLines);
    // "first" counts as number 0, so with kMaxLines + 1234 lines appended the oldest 1234 are gone
    // and kept[0] is "1234".
    for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], std::to_string(total - EventLog::kMaxLines + i));
    // A reader that fell behind gets what is still kept, and nothing twice.
    const auto changes = log.changesSince(cursor);
    EXPECT_FALSE(changes.cleared);
    EXPECT_EQ(changes.lines, kept);
    log.append("next");
    EXPECT_EQ(log.changesSince(cursor).lines, std::vector<std::string>{"next"});
}

TEST(EventLog, SaveRacingAnAppenderKeepsEveryLineExactlyOnce) {
    const test::ScratchDirectory dir("log");
    const std::string file = (dir / "log.txt").string();
    EventLog log;
    // The writer goes on, a line per save, until several saves have raced it, however slow a
    // save is here; the log never holds more than it keeps.
    constexpr int kLines = 40000;
    constexpr int kMinSaves = 3;
    std::atomic<int> saves{0};
    std::atomic<bool> done{false};
    // Not atomic: only the writer touches it until join(), and the main thread reads it after
    // that.
    int lines = 0;
    std::thread writer([&] {
        for (; lines < kLines; ++lines) log.append(std::to_string(lines));
        // Each extra line waits for the save count to move before the next one, so the writer
        // cannot finish before the third save.
        for (int seen = saves; seen < kMinSaves; seen = saves) {
            log.append(std::to_string(lines++));
            while (saves == seen) std::this_thread::yield();
        }
        done = true;
    });
    std::vector<std::string> saved;
    while (!done) {
        log.saveAndClear(file);
        // Read back after every save, because the next one replaces the file.
        for (auto& line : readTextLines(file)) saved.push_back(std::move(line));
        ++saves;
    }
    writer.join();
    // Lines appended after the last save are still in the log.
    for (auto& line : log.snapshot()) saved.push_back(std::move(line));

    ASSERT_EQ(saved.size(), static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) ASSERT_EQ(saved[i], std::to_string(i));
}

TEST(EventLog, FailedSaveKeepsTheLog) {
    EventLog log;
    log.append("kept");
    EXPECT_THROW(log.saveAndClear("/nonexistent-dir/x/log.txt"), FileError);
    EXPECT_EQ(log.snapshot(), std::vector<std::string>{"kept"});
}
