// Error kinds raised by the core; the window shows each one's text in the standard error message.
#pragma once

#include <stdexcept>

namespace pelvan {

// A text that does not convert to a number.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace pelvan
