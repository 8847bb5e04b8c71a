// The event log: a thread-safe list of text lines, the single truth that Memo1 shows.
// Any thread may append; the window takes new lines in batches on the user-interface thread.
// It keeps the newest kMaxLines lines: a long session that logs everything cannot exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace pelvan {

class EventLog {
public:
    // Lines kept; beyond it the oldest go. Memo1 keeps as many.
    static constexpr size_t kMaxLines = 50000;

    // Where a reader stands: the clear it has seen and how many lines were appended after it.
    struct Cursor {
        uint64_t generation = 0;
        uint64_t lines = 0;
    };
    struct Changes {
        bool cleared = false;            // the reader must drop what it shows before adding `lines`
        std::vector<std::string> lines;  // oldest first; lines dropped before they were read are missing
    };

    void append(std::string line);
    // Appends `lines` together, after clearing the log when `clearFirst`: no other line comes
    // between them (one controller turn's lines as one block).
    void appendBlock(std::vector<std::string> lines, bool clearFirst);
    void clear();
    // The kept lines, oldest first.
    std::vector<std::string> snapshot() const;
    // Writes the kept lines to `path` (CR LF, replacing the file) and clears the log, in one step
    // under the log's lock: a line appended meanwhile is in the file or stays in the log. On
    // failure throws FileError and the log keeps every line.
    void saveAndClear(const std::string& path);
    // The lines added since `cursor`, and moves the cursor past them.
    Changes changesSince(Cursor& cursor) const;

private:
    void clearLocked();
    void appendLocked(std::string line);

    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    uint64_t dropped_ = 0;  // lines dropped from the front since the last clear
    uint64_t generation_ = 0;
};

}  // namespace pelvan
