#include "win32/service_log.h"

#include "base/local_time.h"
#include "base/path_text.h"
#include "win32/windows_error.h"
#include "win32/wide_text.h"

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace pelvan {

namespace {

// A line that begins "yyyy-mm-dd " carries its stamp already.
bool stamped(const std::string& line) {
    if (line.size() < 11) return false;
    for (std::size_t i = 0; i < 10; ++i)
        if ((i == 4 || i == 7) ? line[i] != '-' : (line[i] < '0' || line[i] > '9')) return false;
    return line[10] == ' ';
}

void appendLine(HANDLE file, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!stamped(line)) line = formatTimeStamp(std::chrono::system_clock::now()) + " " + line;
    line += "\r\n";
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void copyLines(HANDLE from, HANDLE to) {
    std::string pending;
    char buffer[4096];
    DWORD count = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        pending.append(buffer, count);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            appendLine(to, pending.substr(0, end));
    }
    if (!pending.empty()) appendLine(to, pending);
}

}  // namespace

void writeEventLog(WORD type, const std::string& text) {
    static std::mutex mutex;
    static HANDLE source = nullptr;
    const std::lock_guard lock(mutex);
    if (!source) source = ::RegisterEventSourceW(nullptr, kEventSource);
    if (!source) return;
    const std::wstring wide = toWide(text);
    const wchar_t* strings[] = {wide.c_str()};
    // Event 1 of the program's message table is "%1": the text as it stands.
    ::ReportEventW(source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
}

StderrToFile::StderrToFile(const std::filesystem::path& file) {
    file_ =
        ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
        throw std::runtime_error("Nie można otworzyć dziennika usługi " + textFromPath(file) + ": " +
                                 windowsErrorReason(::GetLastError()) + ".");
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd_, &writeEnd, nullptr, 0)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file_);
        throw std::runtime_error("Nie można skierować stderr usługi do " + textFromPath(file) + ": " +
                                 windowsErrorReason(error) + ".");
    }
    copier_ = std::thread(copyLines, readEnd_, file_);
    std::fflush(stderr);
    // Descriptor 2 takes a duplicate of the pipe's writing end, the process's handle that end. A
    // process started without a console (a service) has its stderr stream tied to no descriptor
    // (-2), and freopen refuses such a stream under wine: it is tied to 2, as the C runtime ties
    // it at the start of a process that has a stderr.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY);
    ::_dup2(descriptor, 2);
    ::_close(descriptor);
    stderr->_file = 2;
    std::clearerr(stderr);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(2)));
}

StderrToFile::~StderrToFile() {
    std::fflush(stderr);
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
    std::fclose(stderr);  // the last writing end: the copier reads to the end and returns
    copier_.join();
    ::CloseHandle(readEnd_);
    ::FlushFileBuffers(file_);
    ::CloseHandle(file_);
}

}  // namespace pelvan
