// The event log: a thread-safe list of text lines, the single truth that Memo1 shows.
// Any thread may append; the window takes new lines in batches on the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pelvan {

class EventLog {
public:
    // Where a reader stands: the clear it has seen and how many lines after it.
    struct Cursor {
        uint64_t generation = 0;
        size_t lines = 0;
    };
    struct Changes {
        bool cleared = false;  // the reader must drop what it shows before adding `lines`
        std::vector<std::string> lines;
    };

    void append(std::string line);
    void clear();
    std::vector<std::string> snapshot() const;
    // Writes every line to `path` (CR LF, replacing the file); throws FileError.
    void save(const std::string& path) const;
    // The lines added since `cursor`, and moves the cursor past them.
    Changes changesSince(Cursor& cursor) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    uint64_t generation_ = 0;
};

}  // namespace pelvan
