// The gateway's files at start: what an interrupted write left is removed, and a working
// directory that cannot take the copy of the default list still polls it.
#include "gateway/gateway.h"

#include "acquisition/fake_cycle_ui.h"
#include "base/errors.h"
#include "files/address_list.h"
#include "files/temp_dir.h"
#include "support/controller_scripts.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"
#include "views/diagnostic_views.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pelvan::test {
namespace {

namespace fs = std::filesystem;

// The parameters file's text with the controller port and delays for a test.
std::string parameters(uint16_t controllerPort) {
    return parametersText(
        {.controllerPort = std::to_string(controllerPort), .readDelay = "1000", .address = "127.0.0.1"});
}

class GatewayFilesTest : public pelvan::test::TempDirTest {};

TEST_F(GatewayFilesTest, TemporaryFilesLeftByAnInterruptedWriteAreGoneAfterStart) {
    writeBytes("adresListIPall.txt", "127.0.0.1\r\n");
    writeBytes("Pelvan.txt", parameters(3999));
    writeBytes("Pelvan.txt.tmp", "3999\r\n10");  // killed half way through a save
    writeBytes("PelvanIPall.txt.tmp", "127.0.");
    fs::create_directory(dir / "other.txt.tmp");  // not one of the gateway's files
    CurrentDirectory inDirectory(dir);
    FakeUi ui;
    Gateway gateway("Pelvan", ui);
    EXPECT_TRUE(gateway.loadAtStart().empty());
    EXPECT_FALSE(exists("Pelvan.txt.tmp"));
    EXPECT_FALSE(exists("PelvanIPall.txt.tmp"));
    EXPECT_TRUE(exists("other.txt.tmp"));
    EXPECT_EQ(gateway.settings().readDelay, "1000");
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.1\r\n");
}

// Each file that fails at start gets one message: a Polish sentence naming the file by its full
// path and what failed, then the file's own error, then what it means and what to do; the
// other file still loads.
TEST_F(GatewayFilesTest, StartErrorsNameTheFileByItsFullPathAndSayWhatToDo) {
    const std::string kList = "127.0.0.1\r\n";
    const struct {
        const char* name;
        std::string parameters;   // "" for none
        std::string list;         // PelvanIPall.txt; "" for none
        std::string defaultList;  // adresListIPall.txt; "" for none
        // The message, "{P}", "{L}" and "{D}" standing for the full paths of the parameters, list
        // and default list files.
        std::string said;
    } cases[] = {
        {"parameters cut short", "3999\r\n100\r\n2000\r\n5000\r\n3000\r\n", kList, "",
         "Plik ustawień „{P}” nie został wczytany przy starcie: ma 5 wierszy, a powinien mieć 7, po jednym "
         "na "
         "ustawienie. Uzupełnij brakujące wiersze albo usuń plik: program przyjmie wtedy ustawienia "
         "domyślne."},
        {"line 7 not a number", "3999\r\n100\r\n2000\r\n1000\r\n3000\r\n127.0.0.1\r\nx\x01\r\n", kList, "",
         "Plik ustawień „{P}” nie został wczytany przy starcie: wiersz 7: 'x\\x01' is not a valid integer "
         "value. "
         "Wpisz w nim 0 (maksima wysyłane klientom Modbus) albo 1 (niewysyłane)."},
        {"no list at all", parameters(3999), "", "",
         "Nie ma pliku listy adresów „{L}”, a listy domyślnej nie można wczytać z pliku „{D}”: Cannot open "
         "file "
         "\"{D}\". nie ma takiego pliku ani folderu. Lista adresów jest pusta, więc żaden sterownik nie "
         "będzie "
         "odpytywany. Zapisz adresy sterowników w pliku „{L}”, po jednym w wierszu, i uruchom program "
         "ponownie."},
        {"list beyond the bound", parameters(3999), std::string(kMaxAddressListLines + 1, '\n'), kList,
         "Nie można wczytać listy adresów z pliku „{L}”: Plik „{L}” ma ponad 10000 wierszy, a może mieć "
         "najwyżej "
         "10000: usuń z niego zbędne wiersze. Lista adresów jest pusta, więc żaden sterownik nie będzie "
         "odpytywany. Popraw plik i uruchom program ponownie."},
    };
    CurrentDirectory inDirectory(dir);
    const auto fullPaths = [](std::string text) {
        for (const auto& [mark, name] :
             {std::pair{"{P}", "Pelvan.txt"}, {"{L}", "PelvanIPall.txt"}, {"{D}", "adresListIPall.txt"}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 3, (fs::current_path() / name).string());
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Pelvan.txt", "PelvanIPall.txt", "adresListIPall.txt"}) fs::remove(name);
        if (!c.parameters.empty()) writeBytes("Pelvan.txt", c.parameters);
        if (!c.list.empty()) writeBytes("PelvanIPall.txt", c.list);
        if (!c.defaultList.empty()) writeBytes("adresListIPall.txt", c.defaultList);
        FakeUi ui;
        Gateway gateway("Pelvan", ui);
        EXPECT_EQ(gateway.loadAtStart(), std::vector<std::string>{fullPaths(c.said)});
        // What did not fail loaded: the list, or the settings (a read delay other than the default).
        if (c.list == kList)
            EXPECT_EQ(gateway.addresses().items(), std::vector<std::string>{"127.0.0.1"});
        else
            EXPECT_EQ(gateway.settings().readDelay, "1000");
    }
}

#ifndef _WIN32  // Windows allows no control character in a file name
TEST_F(GatewayFilesTest, AFileNameWithControlBytesIsShownEscaped) {
    writeBytes("adresListIPall.txt", "127.0.0.1\r\n");
    writeBytes("Pel\nvan\x7F.txt", "3999\r\n");
    CurrentDirectory inDirectory(dir);
    FakeUi ui;
    Gateway gateway("Pel\nvan\x7F", ui);
    const std::vector<std::string> errors = gateway.loadAtStart();
    ASSERT_EQ(errors.size(), 1u);
    const std::string said = "/Pel\\x0Avan\\x7F.txt” nie został wczytany przy starcie: ma 1 wiersz,";
    EXPECT_NE(errors[0].find(said), std::string::npos) << errors[0];
    EXPECT_EQ(gateway.parametersNotLoadedText(), errors[0]);
}
#endif

// As root, whom a read-only directory does not stop, the gateway runs as "nobody".
TEST_F(GatewayFilesTest, ReadOnlyDirectoryPollsTheDefaultListAndPlusRefusesWithTheReason) {
    LoopbackPeer controller("127.0.7.1", answering(reply(1, 40)));
    writeBytes("adresListIPall.txt", "127.0.7.1\r\n");
    writeBytes("Pelvan.txt", parameters(controller.port()));
    makeDirectoryReadOnly();
    const int failedStep = runUnprivileged([this] {
        CurrentDirectory inDirectory(dir);
        FakeUi ui;
        ui.stopAfterTurns = 2;
        Gateway gateway("Pelvan", ui);
        const std::vector<std::string> errors = gateway.loadAtStart();
        if (errors.size() != 1 || errors[0].find("PelvanIPall.txt") == std::string::npos ||
            errors[0].find("brak uprawnień") == std::string::npos)
            return 1;
        gateway.runCycle();
        if (!ui.errors.empty() || gateway.store().cell(40 * kChannelCount) != kReadingTenths) return 2;
        try {
            gateway.addAddress("127.0.7.2");
            return 3;
        } catch (const FileError& e) {
            if (std::string(e.what()).find("brak uprawnień") == std::string::npos) return 4;
        }
        return gateway.addresses().items() == std::vector<std::string>{"127.0.7.1"} ? 0 : 5;
    });
    EXPECT_EQ(failedStep, 0);
    EXPECT_TRUE(controller.waitForConnections(2));
    EXPECT_FALSE(exists("PelvanIPall.txt"));
}

// The clients file is named after the base name, read from the start directory at each
// activation, and shown in the view "Klienci Modbus".
TEST_F(GatewayFilesTest, TheClientsFileBesideTheOthersDecidesWhoGetsIn) {
    writeBytes("adresListIPall.txt", "127.0.0.1\r\n");
    writeBytes("Pelvan.txt", parameters(3999));
    writeBytes("PelvanKlienci.txt", "127.0.0.2 zapis\r\n");
    FakeUi ui;
    Gateway gateway("/opt/pelvan/Pelvan.exe", ui);
    {
        CurrentDirectory inDirectory(dir);
        ASSERT_TRUE(gateway.loadAtStart().empty());
    }
    gateway.settings().modbusPort = "0";
    gateway.activateServer();
    const uint16_t port = gateway.server().port();
    EXPECT_TRUE(RawClient(port, "127.0.0.1", 0, "127.0.0.3").waitClosed());
    RawClient admitted(port, "127.0.0.1", 0, "127.0.0.2");
    ASSERT_TRUE(waitFor([&] { return gateway.server().clients().connected.size() == 1; }));
    const std::vector<std::string> view = gateway.renderView(kViewModbusClients, false).lines;
    ASSERT_GE(view.size(), 4u);
    EXPECT_EQ(view[0], "Plik klientów „" + path("PelvanKlienci.txt") + "”, reguły w mocy: 1.");
    EXPECT_EQ(view[1], "  127.0.0.2 zapis — odczyt i zapis masek kanałów");
    EXPECT_EQ(view[2], "Połączeni klienci: 1.");
    EXPECT_EQ(view[3], "  127.0.0.2 — odczyt i zapis masek kanałów");

    gateway.deactivateServer();
    writeBytes("PelvanKlienci.txt", "127.0.0.2 zapis\r\n127.0.0.0/33\r\n");
    try {
        gateway.activateServer();
        FAIL() << "a bad rule was taken";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Plik klientów Modbus „" + path("PelvanKlienci.txt") +
                                             "”, wiersz 2: długość prefiksu „33” po „/” nie jest liczbą od 0 "
                                             "do 32. Popraw ten wiersz albo go usuń.");
    }
    EXPECT_FALSE(gateway.server().active());
}

}  // namespace
}  // namespace pelvan::test
