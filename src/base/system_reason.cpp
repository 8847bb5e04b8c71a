/*
 * Turns an error number into a Polish phrase through one switch. The error_code form maps its code
 * to an errno value and enters the same switch, so both word a failure alike.
 */
#include "base/system_reason.h"

#include <cerrno>
#include <cstring>

namespace pelvan {

std::string systemReason(int errorNumber) {
    switch (errorNumber) {
        // No error number was left, as can happen when a stream fails after its caller cleared
        // errno.
        case 0: return "przyczyna nieznana";
        case ENOSPC: return "brak miejsca na dysku";
#ifdef EDQUOT
        case EDQUOT: return "przekroczony przydział miejsca na dysku";
#endif
        case EROFS: return "system plików tylko do odczytu";
        case EACCES:
        case EPERM: return "brak uprawnień";
        case ENOENT: return "nie ma takiego pliku ani folderu";
        case EISDIR: return "to jest folder";
        case EMFILE:
        case ENFILE: return "za dużo otwartych plików";
        case EIO: return "błąd wejścia-wyjścia urządzenia";
        case ENOMEM: return "za mało pamięci";
        case ENOTDIR: return "część ścieżki nie jest folderem";
        case ENAMETOOLONG: return "za długa nazwa pliku";
        default: return std::strerror(errorNumber);
    }
}

std::string systemReason(const std::error_code& error) {
    // A platform's own code, such as a Windows one, need not equal an errno value, so its portable
    // equivalent is looked up first.
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() == std::generic_category()) return systemReason(condition.value());
    return error.message();
}

}  // namespace pelvan
