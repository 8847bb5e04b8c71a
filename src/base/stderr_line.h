// The time-stamped error line on stderr, for the window's messages and for what the server
// threads report.
#pragma once

#include <string>

namespace pelvan {

// A line "yyyy-mm-dd hh:mm:ss.zzz Pelvan, błąd: `text`" on stderr, flushed: for failures that
// recur while the program goes on, and beside every message box. Safe from any thread.
void reportErrorOnStderr(const std::string& text);

}  // namespace pelvan
