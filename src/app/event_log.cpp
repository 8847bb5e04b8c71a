/*
 * Keeps the lines under one mutex and serves each reader from its own cursor, so taking new lines
 * removes nothing for other readers.
 */
#include "event_log.h"

#include "text_file.h"

namespace pelvan {

void EventLog::append(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

void EventLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    ++generation_;
}

std::vector<std::string> EventLog::snapshot() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void EventLog::save(const std::string& path) const {
    // The lock is held only for the copy, so appends go on during the file write.
    writeTextLines(path, snapshot());
}

EventLog::Changes EventLog::changesSince(Cursor& cursor) const {
    std::lock_guard lock(mutex_);
    Changes changes;
    // A clear makes the cursor's line count meaningless: after 40 lines read, restart from 0.
    if (cursor.generation != generation_) {
        changes.cleared = true;
        cursor = {generation_, 0};
    }
    changes.lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(cursor.lines), lines_.end());
    cursor.lines = lines_.size();
    return changes;
}

}  // namespace pelvan
