// The reason of a failed Windows call, as the operator reads it.
#pragma once

#include "base/system_reason.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace pelvan {

// `error` (GetLastError()) in Polish where the file errors have a text of ours ("brak
// uprawnień"), the system's own text otherwise.
inline std::string windowsErrorReason(DWORD error) {
    return systemReason(std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace pelvan
