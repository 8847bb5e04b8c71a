// The system's reason for a failed file operation, as the operator reads it.
#pragma once

#include <string>
#include <system_error>

namespace pelvan {

// The reason in Polish for the error number `errorNumber` (an errno value): "brak miejsca na
// dysku", "system plików tylko do odczytu", "brak uprawnień", ...; the system's own text for
// an error without one of ours.
std::string systemReason(int errorNumber);

// As above for an error code of the standard library (a file system call's); its own message
// when it maps to no errno value.
std::string systemReason(const std::error_code& error);

}  // namespace pelvan
