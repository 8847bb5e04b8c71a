/*
 * Splits a command line by Windows' own rules and looks its single argument up in a table of
 * switches; the usage text names the same four switches, so the two change together.
 */
#include "win32/start_mode.h"

#include <windows.h>
#include <shellapi.h>

#include <array>
#include <utility>

namespace pelvan {

namespace {

constexpr std::array<std::pair<const wchar_t*, StartMode>, 4> kSwitches{{
    {L"/service", StartMode::Service},
    {L"/install-service", StartMode::InstallService},
    {L"/stop-service", StartMode::StopService},
    {L"/remove-service", StartMode::RemoveService},
}};

}  // namespace

std::optional<StartMode> startModeOf(const std::wstring& commandLine) {
    int count = 0;
    // One block holds the array and its strings: the single LocalFree below releases both, so the
    // arguments are read only before it.
    wchar_t** arguments = ::CommandLineToArgvW(commandLine.c_str(), &count);
    if (!arguments) return std::nullopt;
    std::optional<StartMode> mode;
    // The program's path is counted too: "Pelvan.exe /service" gives 2, while 3 or more leaves
    // `mode` empty.
    if (count <= 1) {
        mode = StartMode::Window;
    } else if (count == 2) {
        // An argument that matches no row leaves `mode` empty as well.
        for (const auto& [text, switchMode] : kSwitches)
            if (::CompareStringOrdinal(arguments[1], -1, text, -1, TRUE) == CSTR_EQUAL) mode = switchMode;
    }
    ::LocalFree(arguments);
    return mode;
}

std::string startModeUsage() {
    return "Pelvan.exe nie zna tych argumentów. Bez argumentów uruchamia okno bramki. Przełączniki (dla "
           "instalatora i usługi "
           "Windows): /install-service rejestruje i uruchamia usługę „Pelvan”, /stop-service ją "
           "zatrzymuje, /remove-service zatrzymuje ją i usuwa, /service to wiersz polecenia, którym "
           "menedżer usług uruchamia usługę.";
}

}  // namespace pelvan
