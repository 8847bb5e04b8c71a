// How Pelvan.exe reads its command line: the service control manager starts it with the
// registration's line, the installer with its switches, the shortcut with none.
#include "win32/start_mode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelvan {
namespace {

TEST(StartMode, EachCommandLineStartsItsMode) {
    struct Case {
        std::wstring commandLine;
        std::optional<StartMode> mode;
    };
    const Case cases[] = {
        {LR"("C:\Program Files\Pelvan\Pelvan.exe" /service)", StartMode::Service},
        {LR"("C:\Program Files\Pelvan\Pelvan.exe" "/service")", StartMode::Service},
        {LR"(C:\Pelvan\Pelvan.exe /SERVICE)", StartMode::Service},
        {LR"("C:\Program Files\Pelvan\Pelvan.exe")", StartMode::Window},
        {LR"("C:\Program Files\Pelvan\Pelvan.exe"   )", StartMode::Window},
        {LR"("C:\Program Files\Pelvan\Pelvan.exe" /install-service)", StartMode::InstallService},
        {LR"(Pelvan.exe /Stop-Service)", StartMode::StopService},
        {LR"(Pelvan.exe /remove-service)", StartMode::RemoveService},
        // A path with a space left unquoted is two arguments, not the program and a switch.
        {LR"(C:\Program Files\Pelvan\Pelvan.exe /service)", std::nullopt},
        {LR"(Pelvan.exe /service /install-service)", std::nullopt},
        {LR"(Pelvan.exe /servic)", std::nullopt},
        {LR"(Pelvan.exe service)", std::nullopt},
        {LR"(Pelvan.exe -service)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startModeOf(c.commandLine), c.mode)
            << std::string(c.commandLine.begin(), c.commandLine.end());
}

}  // namespace
}  // namespace pelvan
