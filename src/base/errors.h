// Error kinds raised by the core; the window shows each one's text in the standard error message.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace pelvan {

// A text that does not convert to a number.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
    FileError(const std::string& message, std::string systemReason)
        : std::runtime_error(message), reason(std::move(systemReason)) {}
    // The system's reason alone (see base/system_reason.h); empty when the system gave none.
    std::string reason;
};

}  // namespace pelvan
