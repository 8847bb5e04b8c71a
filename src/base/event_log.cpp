#include "base/event_log.h"

#include "base/text_file.h"

#include <algorithm>

namespace pelvan {

void EventLog::append(std::string line) {
    std::lock_guard lock(mutex_);
    appendLocked(std::move(line));
}

void EventLog::appendBlock(std::vector<std::string> lines, bool clearFirst) {
    std::lock_guard lock(mutex_);
    if (clearFirst) clearLocked();
    for (std::string& line : lines) appendLocked(std::move(line));
}

void EventLog::appendLocked(std::string line) {
    lines_.push_back(std::move(line));
    if (lines_.size() > kMaxLines) {
        lines_.pop_front();
        ++dropped_;
    }
}

void EventLog::clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

// The caller must hold mutex_, which cannot be locked twice. The new generation tells readers that
// their count no longer applies.
void EventLog::clearLocked() {
    lines_.clear();
    dropped_ = 0;
    ++generation_;
}

std::vector<std::string> EventLog::snapshot() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

void EventLog::saveAndClear(const std::string& path) {
    std::lock_guard lock(mutex_);
    writeTextLines(path, {lines_.begin(), lines_.end()});
    clearLocked();
}

EventLog::Changes EventLog::changesSince(Cursor& cursor) const {
    std::lock_guard lock(mutex_);
    Changes changes;
    if (cursor.generation != generation_) {
        changes.cleared = true;
        cursor = {generation_, 0};
    }
    // Lines dropped before this reader took them are gone for it too.
    const uint64_t first = std::max(cursor.lines, dropped_) - dropped_;
    changes.lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end());
    cursor.lines = dropped_ + lines_.size();
    return changes;
}

}  // namespace pelvan
