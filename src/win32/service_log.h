// Where the Windows service's messages go: it has neither a window nor a console. Errors go to
// the Windows event log (the Application log, source "Pelvan") and, with everything else the
// service writes on stderr, to a log file in its working directory, one time-stamped line each.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

namespace pelvan {

// The event source's name, as the service's registration records it.
inline constexpr wchar_t kEventSource[] = L"Pelvan";

// An entry of the event log: `type` is EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE or
// EVENTLOG_INFORMATION_TYPE. Safe from any thread; a failure to write it is ignored (the line
// on stderr stays).
void writeEventLog(WORD type, const std::string& text);

// For the service's life: stderr (the C runtime's and the process's handle) goes through a pipe
// to a thread that appends each line to `file`, stamped with the local date and time unless it
// already begins with one (the error lines do), ending it with CR LF.
class StderrToFile {
public:
    // Throws std::runtime_error (Polish, naming the file and the system's reason) when the file
    // cannot be opened; stderr stays as it was then.
    explicit StderrToFile(const std::filesystem::path& file);
    // Every line written before is in the file when it returns; stderr then leads nowhere.
    ~StderrToFile();
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    HANDLE file_;
    HANDLE readEnd_;
    std::thread copier_;
};

}  // namespace pelvan
