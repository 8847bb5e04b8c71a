// The window's rules, without a display: TForm4 over a fake skin, in a fresh working directory,
// with loopback controllers and Modbus clients where a rule needs them.
#include "fake_skin.h"

#include "support/controller_scripts.h"
#include "support/loopback_peer.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace pelvan;
using test::FakeWindow;
using test::readBytes;
using enum Control;
using Clock = std::chrono::steady_clock;

namespace {

class FormTest : public ::testing::Test {
protected:
    test::ScratchDirectory dir_{"form"};
    test::CurrentDirectory inDir_{dir_.path()};
};

// The working directory of a gateway that polls `address` on `port` with the given read delay
// and serves Modbus on a port the system picks.
void prepareFiles(const std::string& address, uint16_t port, const std::string& readDelay) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << address << "\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << test::parametersText({.controllerPort = std::to_string(port),
                                 .readDelay = readDelay,
                                 .modbusPort = "0",
                                 .address = address});
}

// Runs `step` at every pass of the window's event loop until it returns true.
void atEachPass(test::FakeSkin& skin, std::function<bool()> step) {
    skin.post([&skin, step] {
        if (!step()) atEachPass(skin, step);
    });
}

// Brings the server threads' news to the controls until `done` holds (or the patience has passed).
bool refreshUntil(FakeWindow& w, const std::function<bool()>& done) {
    return test::waitFor([&] {
        w.skin.fire(Timer::Refresh);
        return done();
    });
}

// Takes the auto-start to the check that sees a Modbus client, which stays connected: the next
// tick of Timer2 hides the window and polls. Null when the client could not connect.
std::unique_ptr<test::RawClient> seeAClient(FakeWindow& w) {
    w.skin.fire(Timer::Timer2);
    auto scada = std::make_unique<test::RawClient>(w.form.gateway().server().port());
    if (!test::waitFor([&] { return w.form.gateway().flags().anyClientConnected(); })) return nullptr;
    w.skin.fire(Timer::Timer2);
    return scada;
}

}  // namespace

TEST_F(FormTest, FirstRunOpensCompactWithDefaultsAndCloseWritesParameters) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n127.0.0.3\r\n";
    {
        FakeWindow w("/opt/pelvan/Pelvan");
        test::FakeSkin& skin = w.skin;
        EXPECT_EQ(skin.width, 350);
        EXPECT_EQ(skin.height, 197);  // Panel5 and 60
        EXPECT_TRUE(skin[Button4].visible);
        for (Control hidden : {Memo1, CheckBox2, CheckBox3, Button5, SaveParameters})
            EXPECT_FALSE(skin[hidden].visible) << definition(hidden).name;
        EXPECT_EQ(skin.activeTab, Tab::Service);
        EXPECT_TRUE(skin.tabVisible(Tab::Service));
        EXPECT_FALSE(skin.tabVisible(Tab::Controller));
        EXPECT_FALSE(skin.tabVisible(Tab::Modbus));
        EXPECT_TRUE(skin.timer(Timer::Timer2).active);
        EXPECT_EQ(skin.timer(Timer::Timer2).intervalMs, 4500);

        EXPECT_EQ(skin[Edit7].text, "3999");
        EXPECT_EQ(skin[Edit2].text, "3999");
        EXPECT_EQ(skin[Edit9].text, "100");
        EXPECT_EQ(skin[Edit10].text, "2000");
        EXPECT_EQ(skin[Edit11].text, "5000");
        EXPECT_EQ(skin[Edit4].text, "3000");
        EXPECT_EQ(skin[ComboBox3].text, "192.168.0.210");
        EXPECT_FALSE(skin[CheckBox6].checked);
        EXPECT_TRUE(skin[CheckBox5].checked);
        EXPECT_EQ(skin[ComboBox3].items, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
        EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.2\r\n127.0.0.3\r\n");
        EXPECT_FALSE(fs::exists("Pelvan.txt"));

        skin.type(Edit9, "250");
        EXPECT_TRUE(skin.close());
        EXPECT_EQ(skin.endedWith, 0);
    }
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n250\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
}

TEST_F(FormTest, LoadedSettingsFillTheFieldsAndTheSwitchesReachTheServerThreads) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << "4000\r\n150\r\n2500\r\n6000\r\n3100\r\n127.0.0.9\r\n1\r\n";
    FakeWindow w;
    EXPECT_EQ(w.skin[Edit7].text, "4000");
    EXPECT_EQ(w.skin[Edit2].text, "4000");
    EXPECT_EQ(w.skin[ComboBox3].text, "127.0.0.9");
    EXPECT_TRUE(w.skin[CheckBox6].checked);
    EXPECT_EQ(w.form.gateway().settings().address, "127.0.0.9");
    ModbusFlags& flags = w.form.gateway().flags();
    EXPECT_TRUE(flags.maxRegistersOff);

    w.skin.check(CheckBox6, false);
    w.skin.check(CheckBox2, true);
    w.skin.check(CheckBox3, true);
    EXPECT_FALSE(flags.maxRegistersOff);
    EXPECT_TRUE(flags.logTraffic);
    EXPECT_TRUE(flags.logConnections);
    w.skin.type(Edit4, "3200");
    w.skin.type(ComboBox3, "127.0.0.7");
    EXPECT_TRUE(w.skin.close());
    EXPECT_EQ(readBytes("Pelvan.txt"), "4000\r\n150\r\n2500\r\n6000\r\n3200\r\n127.0.0.7\r\n0\r\n");
}

TEST_F(FormTest, UnreadableAddressListKeepsTheDefinitionsSizeAndTabs) {
    FakeWindow w;
    EXPECT_EQ(w.skin.resizes, 0);
    EXPECT_EQ(w.skin.width, 851);
    EXPECT_EQ(w.skin.height, 561);
    EXPECT_TRUE(w.skin.tabVisible(Tab::Controller));
    EXPECT_TRUE(w.skin.tabVisible(Tab::Modbus));
    EXPECT_TRUE(w.skin[Memo1].visible);
    EXPECT_EQ(w.skin.errorsShown.size(), 1u);
    EXPECT_TRUE(w.skin.timer(Timer::Timer2).active);  // the auto-start still runs
    EXPECT_EQ(w.form.gateway().autoStart().step, AutoStartStep::NotBegun);
    EXPECT_EQ(w.form.gateway().autoStart().checks, 0);
    EXPECT_FALSE(fs::exists("PelvanIPall.txt"));
}

TEST_F(FormTest, ServiceModeShowsEverythingOnce) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    EXPECT_EQ(skin.width, 860);
    EXPECT_EQ(skin.height, 582);  // Panel5 and 445
    EXPECT_FALSE(skin[Button4].enabled);
    EXPECT_FALSE(skin.timer(Timer::Timer2).active);  // pressed before the first tick: no auto-start at all
    EXPECT_FALSE(w.form.gateway().server().active());
    for (Control shown :
         {Memo1, CheckBox2, CheckBox3, CheckBox1, Button5, CheckBox4, CheckBox5, Button12, Edit1, Label2})
        EXPECT_TRUE(skin[shown].visible) << definition(shown).name;
    EXPECT_FALSE(skin[SaveParameters].visible);
    EXPECT_TRUE(skin.tabVisible(Tab::Controller));
    EXPECT_TRUE(skin.tabVisible(Tab::Modbus));
    EXPECT_TRUE(std::regex_match(skin[Edit1].text, std::regex(R"(slave\d{14}\.txt)"))) << skin[Edit1].text;
}

TEST_F(FormTest, SavingTheLogNamesFilesAndKeepsTheLogOnFailure) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    EventLog& log = w.form.gateway().log();
    log.append("linia 1");

    // An automatic name: written, cleared but for the line that says where it went, a fresh
    // automatic name put back.
    skin.click(Button12);
    const std::string first = skin[Edit1].text;
    ASSERT_EQ(first.size(), 23u);
    EXPECT_EQ(log.snapshot().size(), 1u);
    log.clear();
    bool found = false;
    for (const auto& entry : fs::directory_iterator(".")) {
        const auto name = entry.path().filename().string();
        if (name.rfind("slave", 0) == 0) {
            found = true;
            EXPECT_EQ(name.size(), 23u);
            EXPECT_EQ(readBytes(entry.path()), "linia 1\r\n");
        }
    }
    EXPECT_TRUE(found);

    // A typed name of another length stays; one of exactly 23 characters is replaced.
    log.clear();
    log.append("linia 2");
    skin.type(Edit1, "moj.log");
    skin.click(Button12);
    EXPECT_EQ(skin[Edit1].text, "moj.log");
    EXPECT_EQ(readBytes("moj.log"), "linia 2\r\n");
    skin.type(Edit1, "abcdefghijklmnopqrs.txt");
    skin.click(Button12);
    EXPECT_NE(skin[Edit1].text, "abcdefghijklmnopqrs.txt");
    EXPECT_TRUE(fs::exists("abcdefghijklmnopqrs.txt"));

    // A failed write keeps the log and the name; the error joins the log with its time.
    log.clear();
    log.append("linia 3");
    skin.type(Edit1, "no-such-dir/x.txt");
    skin.click(Button12);
    EXPECT_EQ(skin[Edit1].text, "no-such-dir/x.txt");
    const std::vector<std::string> kept = log.snapshot();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "linia 3");
    EXPECT_TRUE(std::regex_match(
        kept[1],
        std::regex(
            R"(\d\d:\d\d:\d\d\.\d\d\d Nie można zapisać historii do pliku „.*/no-such-dir/x\.txt”: Cannot create file "no-such-dir/x\.txt"\..*)")))
        << kept[1];
    ASSERT_EQ(skin.errorsShown.size(), 1u);
    w.form.refreshLog();
    EXPECT_EQ(skin[Memo1].lines, kept);
}

TEST_F(FormTest, AddressButtonsWriteTheListSorted) {
    std::ofstream("adresListIPall.txt") << "127.0.0.9\n127.0.0.10\n";
    {
        FakeWindow w;
        test::FakeSkin& skin = w.skin;
        skin.answers = {true, true, true};  // each "-" asks
        skin.type(ComboBox3, "127.0.0.3");
        skin.click(Button14);  // "+"
        EXPECT_EQ(skin[ComboBox3].items, (std::vector<std::string>{"127.0.0.10", "127.0.0.3", "127.0.0.9"}));
        EXPECT_EQ(skin[ComboBox3].text, "127.0.0.3");
        skin.choose(ComboBox3, 2);
        skin.click(Button15);  // "-"
        EXPECT_EQ(skin[ComboBox3].items.size(), 2u);
        // The removed address leaves the field too: the entry now in its place shows.
        EXPECT_EQ(skin[ComboBox3].text, "127.0.0.3");
        EXPECT_EQ(w.form.gateway().settings().address, "127.0.0.3");
        // An address typed over the selected entry that is not in the list: "-" removes nothing.
        skin.choose(ComboBox3, 0);
        skin.type(ComboBox3, "127.0.0.77");
        skin.click(Button15);
        EXPECT_EQ(skin[ComboBox3].items.size(), 2u);
        skin.choose(ComboBox3, 0);
        skin.click(Button15);
        skin.click(Button15);
        EXPECT_TRUE(skin[ComboBox3].items.empty());
        EXPECT_EQ(skin[ComboBox3].text, "");
        skin.type(ComboBox3, "127.0.0.3");
        skin.click(Button14);
        skin.type(ComboBox3, "127.0.0.10");
        skin.click(Button14);
        EXPECT_TRUE(skin.close());
    }
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.10\r\n127.0.0.3\r\n");
    FakeWindow again;
    EXPECT_EQ(again.skin[ComboBox3].items.front(), "127.0.0.10");
    EXPECT_EQ(again.skin[ComboBox3].text, "127.0.0.10");  // from the saved parameters
}

TEST_F(FormTest, DiagnosticViewsRenderIntoMemo2) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n127.0.0.3\n";
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    const std::vector<std::string> noData{"Brak danych. Wybierz opcję.."};

    skin.click(Button16);  // "Powtórz" before any choice
    EXPECT_EQ(skin[Memo2].lines, noData);

    skin.choose(ComboBox4, 6);
    ASSERT_EQ(skin[Memo2].lines.size(), 128u);
    EXPECT_EQ(skin[Memo2].lines[0].rfind("SLAVE nr0 -100 ", 0), 0u);
    EXPECT_EQ(skin[ComboBox4].hint, "Wszystkie dostępne wartości pomiarowe.");

    skin.choose(ComboBox4, 2);
    EXPECT_EQ(skin[Memo2].lines, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));

    skin.choose(ComboBox4, 0);
    EXPECT_EQ(skin[Memo2].lines, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    fs::remove("adresListIPall.txt");  // a file that cannot be read is reported
    skin.choose(ComboBox4, 0);
    EXPECT_EQ(skin[Memo2].lines, noData);
    EXPECT_EQ(skin.errorsShown.size(), 1u);
}

TEST_F(FormTest, FailedParametersSaveKeepsTheWindowOpen) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    FakeWindow w;
    fs::create_directory("Pelvan.txt.tmp");  // the atomic write cannot create its temporary file
    EXPECT_FALSE(w.skin.close());
    EXPECT_TRUE(w.skin.windowVisible);
    EXPECT_EQ(w.skin.endedWith, -1);
    EXPECT_EQ(w.skin.errorsShown.size(), 1u);
    fs::remove("Pelvan.txt.tmp");
    EXPECT_TRUE(w.skin.close());  // a later close tries again
    EXPECT_TRUE(fs::exists("Pelvan.txt"));
}

TEST_F(FormTest, ACloseWhoseSaveFailedStaysRefusedAfterAnEarlierCloseWaitedForTheCycle) {
    test::LoopbackPeer silent("127.0.0.82", test::sendingThenSilent(""));  // reads the request, never answers
    prepareFiles("127.0.0.82", silent.port(), "300");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.answers = {true, true, true};  // the Modbus port 0 is not valid for an operator: save it anyway
    skin.click(Button4);
    // While the cycle runs (inside START's handler): a close that saves, then one whose save
    // fails, then STOP, after which the close that waited is tried again.
    bool firstClose = true;
    bool secondClose = true;
    bool cycleRan = false;
    skin.post([&] {
        cycleRan = w.form.gateway().cycle().running();
        firstClose = skin.close();               // saved; the program would end once the cycle has returned
        fs::create_directory("Pelvan.txt.tmp");  // from now on the save fails
        secondClose = skin.close();
        skin.check(CheckBox1, true);
    });
    skin.click(Button5);  // returns once STOP has ended the cycle
    EXPECT_TRUE(cycleRan);
    EXPECT_FALSE(firstClose);
    EXPECT_FALSE(secondClose);
    EXPECT_TRUE(skin.windowVisible) << "the program must not end without its settings saved";
    EXPECT_EQ(skin.endedWith, -1);

    fs::remove("Pelvan.txt.tmp");
    EXPECT_TRUE(skin.close());
    EXPECT_EQ(skin.endedWith, 0);
}

TEST_F(FormTest, StartWhileConnectingByHandIsIgnored) {
    test::SilentAddress nobodyAccepts("127.0.0.83");  // the connect runs into its time-out
    prepareFiles("127.0.0.83", nobodyAccepts.port(), "300");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    w.form.gateway().client().ConnectTimeout = 1000;
    bool startPressed = false;
    bool cycleRan = false;
    skin.post([&] {
        startPressed = true;
        skin.click(Button5);  // "START" while "Połącz." waits
    });
    skin.post([&] {  // a cycle started would be running now: stop it
        cycleRan = w.form.gateway().cycle().running();
        skin.check(CheckBox1, true);
    });
    skin.click(Button9);  // "Połącz.": handles the window's events while it waits

    EXPECT_TRUE(startPressed) << "the window handled no events during the connect";
    EXPECT_FALSE(cycleRan);
    const auto lines = w.form.gateway().log().snapshot();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error conneced"), 1);
    EXPECT_EQ(skin[Label5].colour, Colour::Red);
}

TEST_F(FormTest, Label12StaysGreenWhileAnyModbusClientIsConnected) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);  // service mode: no auto-start
    skin.type(Edit4, "0");
    skin.click(Button11);  // "Active"
    ASSERT_TRUE(w.form.gateway().server().active());
    const uint16_t port = w.form.gateway().server().port();
    const auto label12Becomes = [&](Colour colour) {
        return refreshUntil(w, [&] { return skin[Label12].colour == colour; });
    };
    ASSERT_TRUE(label12Becomes(Colour::Red));

    auto first = std::make_unique<test::RawClient>(port);
    auto second = std::make_unique<test::RawClient>(port);
    ASSERT_TRUE(first->connected() && second->connected());
    ASSERT_TRUE(label12Becomes(Colour::Green));
    first.reset();  // a second client that comes and goes leaves the first one's green
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) {
        skin.waitForEvents(20);
        skin.fire(Timer::Refresh);
        ASSERT_EQ(skin[Label12].colour, Colour::Green);
    }
    second.reset();
    EXPECT_TRUE(label12Becomes(Colour::Red));
    skin.click(Button3);  // "Stop active"
    EXPECT_FALSE(w.form.gateway().server().active());
}

// The operator's way with PelvanKlienci.txt: a bad line refuses "Active" with a message naming
// the file and the line; once mended, "Active" takes it, and after an edit "Stop active" and
// "Active" take the new rules; the view "Klienci Modbus" shows them.
TEST_F(FormTest, ActiveReadsTheClientsFileAndRefusesABadLine) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    std::ofstream("PelvanKlienci.txt") << "127.0.0.2 zapis\n127.0.0.5/8\n";
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    skin.type(Edit4, "0");
    skin.click(Button11);
    EXPECT_FALSE(w.form.gateway().server().active());
    ASSERT_EQ(skin.errorsShown.size(), 1u);
    const std::string file = (fs::current_path() / "PelvanKlienci.txt").string();
    const std::string& said = skin.errorsShown[0];
    EXPECT_EQ(said.rfind("Nie można uruchomić serwera Modbus", 0), 0u) << said;
    EXPECT_TRUE(
        said.ends_with("Plik klientów Modbus „" + file +
                       "”, wiersz 2: adres „127.0.0.5” ma ustawione bity poza prefiksem /8; ta sieć to "
                       "127.0.0.0/8. Popraw ten wiersz albo go usuń."))
        << said;

    std::ofstream("PelvanKlienci.txt") << "127.0.0.2 zapis\n";
    skin.click(Button11);
    ASSERT_TRUE(w.form.gateway().server().active());
    EXPECT_TRUE(test::RawClient(w.form.gateway().server().port(), "127.0.0.1", 0, "127.0.0.4").waitClosed());
    skin.choose(ComboBox4, kViewModbusClients);
    EXPECT_EQ(skin[Memo2].lines.at(1), "  127.0.0.2 zapis — odczyt i zapis masek kanałów");

    std::ofstream("PelvanKlienci.txt") << "127.0.0.4\n";
    skin.click(Button3);
    skin.click(Button11);
    test::RawClient admitted(w.form.gateway().server().port(), "127.0.0.1", 0, "127.0.0.4");
    ASSERT_TRUE(admitted.sendAll(test::modbusRequest(1, 0, 6, 0, 6, 18, 3)));
    EXPECT_EQ(admitted.receiveResponse(), test::bytes({0, 1, 0, 0, 0, 3, 0, 0x86, 0x01}));
    skin.click(Button16);
    EXPECT_EQ(skin[Memo2].lines.at(1), "  127.0.0.4 — tylko odczyt (zapis: wyjątek 01)");
}

TEST_F(FormTest, StatusLineAndControllerStatusFollowARunningCycle) {
    test::LoopbackPeer answering("127.0.0.85", test::answering(test::reply(2, 4)));
    test::RefusingAddress refused("127.0.0.86", answering.port());
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.85\r\n127.0.0.86\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << test::parametersText({.controllerPort = std::to_string(answering.port()),
                                 .readDelay = "3000",
                                 .modbusPort = "0",
                                 .address = "127.0.0.85"});
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    const auto status = [&] { return skin[LabelStatus].text; };
    const auto statusSays = [&](const std::string& pattern) {
        return refreshUntil(w, [&] { return std::regex_match(status(), std::regex(pattern)); });
    };
    EXPECT_TRUE(statusSays(R"(Serwer Modbus: start o \d\d:\d\d:\d\d\. Czekam na klienta Modbus\.)"))
        << status();

    skin.click(Button4);
    EXPECT_TRUE(statusSays("Serwer Modbus: nieaktywny\\. Odpytywanie zatrzymane\\.")) << status();
    ASSERT_TRUE(w.form.Button11Click());
    test::RawClient client(w.form.gateway().server().port());
    ASSERT_TRUE(client.connected());
    const std::string port = std::to_string(w.form.gateway().server().port());
    EXPECT_TRUE(statusSays("Serwer Modbus: port " + port + ", klienci: 1\\. Odpytywanie zatrzymane\\."))
        << status();

    // No log box is checked: the status comes from the gateway, not from the log. The cycle runs
    // inside START's handler; at each pass of its event loop a watcher checks STOP once the
    // status line shows a pass of both controllers, or the patience has passed.
    const std::regex polling(
        "Serwer Modbus: port " + port +
        R"(, klienci: 1\. Odpytywanie: przebieg [2-9]\d* \((\d+ ms|\d+,\d s)\), odpowiada 1 z 2 sterowników\.)");
    std::string seen;
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    atEachPass(skin, [&] {
        seen = status();
        if (!std::regex_match(seen, polling) && std::chrono::steady_clock::now() < deadline) return false;
        skin.choose(ComboBox4, kViewControllerStatus);
        lines = skin[Memo2].lines;
        skin.check(CheckBox1, true);
        return true;
    });
    skin.click(Button5);
    EXPECT_FALSE(w.form.gateway().cycle().running());
    EXPECT_TRUE(std::regex_match(seen, polling)) << seen;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("127.0.0.85: odpowiada; ostatnia dobra odpowiedź ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" udanych, 0 z błędem; następna tura z opóźnieniem aktywnego łączenia."),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("127.0.0.86: błąd; ostatnia dobra odpowiedź brak; tura ", 0), 0u) << lines[1];
    EXPECT_NE(lines[0].find("slave'y: 4, 5; ostatni błąd: brak; tury od startu: "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("ostatni błąd: nie przyjął połączenia (Error conneced); tury od startu: 0 "
                            "udanych, "),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find(" z błędem; następna tura z "
                            "opóźnieniem pierwszego łączenia, "
                            "z opóźnieniem aktywnego łączenia najpóźniej o "),
              std::string::npos)
        << lines[1];
    EXPECT_TRUE(statusSays("Serwer Modbus: port " + port + ", klienci: 1\\. Odpytywanie zatrzymane\\."))
        << status();
    EXPECT_EQ(skin[CheckBox1].colour, Colour::Black);  // STOP's text once the cycle has ended
}

// The auto-start as Timer2's ticks drive it: the first activates the server, six checks without
// a client, and the tick after them opens the service mode. The checks go on there: a client
// that comes late hides the window and starts polling, unless the operator has acted meanwhile.
TEST_F(FormTest, AutoStartOpensTheServiceModeAtTheEighthTickAndALateClientStillStartsPolling) {
    test::RefusingAddress refused("127.0.0.88");
    for (const bool operatorActs : {false, true}) {
        SCOPED_TRACE(operatorActs ? "the operator types into a field" : "nobody at the window");
        fs::remove("Pelvan.txt");
        prepareFiles("127.0.0.88", refused.port(), "300");
        FakeWindow w;
        test::FakeSkin& skin = w.skin;
        skin.fire(Timer::Timer2);
        EXPECT_TRUE(w.form.gateway().server().active());
        EXPECT_EQ(skin.timer(Timer::Timer2).intervalMs, 2000);
        for (int check = 1; check <= 6; ++check) {
            skin.fire(Timer::Timer2);
            EXPECT_EQ(skin.width, 350) << "check " << check;
        }
        skin.fire(Timer::Timer2);
        EXPECT_EQ(skin.width, 860);
        EXPECT_FALSE(skin[Button4].enabled);
        EXPECT_TRUE(skin.windowVisible);
        EXPECT_FALSE(w.form.gateway().cycle().running());
        EXPECT_TRUE(skin.timer(Timer::Timer2).active);
        EXPECT_TRUE(refreshUntil(w, [&] {
            return skin[LabelStatus].text.find(
                       "Odpytywanie zacznie się samo, gdy połączy się klient Modbus") != std::string::npos;
        })) << skin[LabelStatus].text;
        skin.fire(Timer::Timer2);  // a check in the service mode, still without a client

        if (operatorActs) skin.type(Edit11, "400");
        EXPECT_EQ(skin.timer(Timer::Timer2).active, !operatorActs);
        test::RawClient scada(w.form.gateway().server().port());
        ASSERT_TRUE(test::waitFor([&] { return w.form.gateway().flags().anyClientConnected(); }));
        skin.fire(Timer::Timer2);  // the check that sees the late client
        bool hiddenWhilePolling = false;
        skin.post([&] {
            hiddenWhilePolling = w.form.gateway().cycle().running() && !skin.windowVisible;
            skin.check(CheckBox1, true);
        });
        skin.fire(Timer::Timer2);
        EXPECT_EQ(hiddenWhilePolling, !operatorActs);
        EXPECT_EQ(skin.windowVisible, operatorActs);
        EXPECT_EQ(w.form.gateway().autoStart().step,
                  operatorActs ? AutoStartStep::Operator : AutoStartStep::ClientSeen);
    }
}

// A Modbus port that another program holds at the first tick is said once, in the status line
// and the log, without a message box, and tried every 5 s until it binds; "Stop active" ends the
// retries, and so does a port text that waiting cannot mend (said once, in the message box).
TEST_F(FormTest, ABusyModbusPortIsTriedAgainUntilItBinds) {
    enum class Then { PortFrees, StopActive, PortTextSpoilt };
    for (const Then then : {Then::PortFrees, Then::StopActive, Then::PortTextSpoilt}) {
        SCOPED_TRACE(static_cast<int>(then));
        auto holder = std::make_unique<test::SilentAddress>("127.0.0.1", test::freeLoopbackPort());
        const std::string port = std::to_string(holder->port());
        fs::remove("Pelvan.txt");
        std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n";
        std::ofstream("Pelvan.txt", std::ios::binary) << test::parametersText({.modbusPort = port});
        FakeWindow w;
        test::FakeSkin& skin = w.skin;
        const auto logged = [&](const std::string& text) {
            const auto lines = w.form.gateway().log().snapshot();
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        skin.fire(Timer::Timer2);
        EXPECT_FALSE(w.form.gateway().server().active());
        EXPECT_TRUE(skin.errorsShown.empty());
        const std::string said = "Nie można uruchomić serwera Modbus na porcie " + port + ":";
        EXPECT_NE(skin[LabelStatus].text.find(said), std::string::npos) << skin[LabelStatus].text;
        EXPECT_NE(skin[LabelStatus].text.find("; próbuję ponownie co 5 s."), std::string::npos);
        EXPECT_NE(
            skin[LabelStatus].text.find("Serwer Modbus: port " + port + " niedostępny, próbuję ponownie."),
            std::string::npos)
            << skin[LabelStatus].text;
        if (then == Then::StopActive) {
            skin.click(Button3);
            EXPECT_FALSE(w.form.gateway().retryingBind());
            continue;
        }
        if (then == Then::PortTextSpoilt) {
            skin.type(Edit4, "30OO");
            EXPECT_TRUE(refreshUntil(w, [&] { return !skin.errorsShown.empty(); }));
            for (int tick = 0; tick < 5; ++tick) skin.fire(Timer::Refresh);
            EXPECT_EQ(skin.errorsShown.size(), 1u);
            EXPECT_FALSE(w.form.gateway().retryingBind());
            continue;
        }
        // A retry while the port is still held says nothing new.
        const auto heldUntil = Clock::now() + std::chrono::milliseconds(kPortRetryMs + 500);
        while (Clock::now() < heldUntil) {
            skin.fire(Timer::Refresh);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the refresh timer's pace
        }
        EXPECT_FALSE(w.form.gateway().server().active());
        EXPECT_EQ(logged(said), 1);
        holder.reset();
        EXPECT_TRUE(refreshUntil(w, [&] { return w.form.gateway().server().active(); }));
        EXPECT_EQ(std::to_string(w.form.gateway().server().port()), port);
        EXPECT_EQ(logged("Serwer Modbus słucha już na porcie " + port + "."), 1);
        EXPECT_TRUE(skin.errorsShown.empty());
    }
}

TEST_F(FormTest, AutoStartWithAClientHidesTheWindowAndPollsAtTheNextTick) {
    test::RefusingAddress refused("127.0.0.87");
    prepareFiles("127.0.0.87", refused.port(), "300");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.fire(Timer::Timer2);
    test::RawClient scada(w.form.gateway().server().port());
    ASSERT_TRUE(scada.connected());
    ASSERT_TRUE(test::waitFor([&] { return w.form.gateway().flags().anyClientConnected(); }));
    skin.fire(Timer::Timer2);  // the check sees the client
    EXPECT_EQ(w.form.gateway().autoStart().step, AutoStartStep::ClientSeen);
    bool hiddenWhilePolling = false;
    skin.post([&] {
        hiddenWhilePolling = w.form.gateway().cycle().running() && !skin.windowVisible;
        skin.check(CheckBox1, true);
    });
    skin.fire(Timer::Timer2);  // polls until STOP
    EXPECT_TRUE(hiddenWhilePolling);
    EXPECT_FALSE(skin.timer(Timer::Timer2).active);
    EXPECT_FALSE(skin.windowVisible);
    EXPECT_EQ(skin.endedWith, -1);
}

// When the polling the auto-start began ends on an error, an operator sees the service mode; a
// headless gateway saves and ends with status 1 for its service manager to restart it.
TEST_F(FormTest, AnUnattendedCycleThatFailsOpensTheServiceModeOrEndsHeadless) {
    for (const bool headless : {false, true}) {
        SCOPED_TRACE(headless ? "headless" : "with a display");
        fs::remove("Pelvan.txt");
        prepareFiles("127.0.0.2", 3999, "zero");  // a read delay that is not a number
        FakeWindow w;
        test::FakeSkin& skin = w.skin;
        skin.isHeadless = headless;
        skin.fire(Timer::Timer2);
        test::RawClient scada(w.form.gateway().server().port());
        ASSERT_TRUE(test::waitFor([&] { return w.form.gateway().flags().anyClientConnected(); }));
        skin.fire(Timer::Timer2);
        skin.fire(Timer::Timer2);  // the cycle ends at once on the read delay

        EXPECT_TRUE(w.form.gateway().cycle().endedOnError());
        ASSERT_EQ(skin.errorsShown.size(), 1u);
        EXPECT_EQ(skin.width, 860);
        EXPECT_EQ(skin.windowVisible, !headless);
        EXPECT_EQ(skin.endedWith, headless ? 1 : -1);
    }
}

TEST_F(FormTest, ATerminationSignalWhileIdleSavesAndEnds) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    FakeWindow w;
    w.skin.type(Edit9, "120");
    w.form.requestShutdown();
    EXPECT_TRUE(w.skin[CheckBox1].checked);
    EXPECT_FALSE(w.skin.windowVisible);
    EXPECT_EQ(w.skin.endedWith, 0);
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n120\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
}

// Closing the window of a gateway that serves Modbus clients asks first, naming what stops
// (default no: the window and the gateway stay); "Zakończ" and a termination signal never ask.
TEST_F(FormTest, ACloseWithClientsConnectedAsksUnlessTheEndIsAskedFor) {
    prepareFiles("127.0.0.93", 3999, "300");
    const struct {
        const char* what;
        std::function<void(FakeWindow&)> end;
        bool asks;
    } cases[] = {
        {"the operator's close", [](FakeWindow& w) { w.skin.close(); }, true},
        {"Zakończ", [](FakeWindow& w) { w.form.endOnRequest(); }, false},
        {"a termination signal", [](FakeWindow& w) { w.form.requestShutdown(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow w;
        w.skin.click(Button4);
        w.skin.click(Button11);
        test::RawClient scada(w.form.gateway().server().port());
        ASSERT_TRUE(test::waitFor([&] { return w.form.gateway().flags().anyClientConnected(); }));
        c.end(w);
        if (c.asks) {
            ASSERT_EQ(w.skin.questionsAsked.size(), 1u) << "no: the settings are not asked about";
            const std::string& question = w.skin.questionsAsked[0];
            EXPECT_TRUE(question.starts_with("Zamknąć bramkę?")) << question;
            EXPECT_NE(question.find("serwer Modbus rozłączy klientów połączonych teraz (1)"),
                      std::string::npos)
                << question;
            EXPECT_EQ(question.find("odpytywanie"), std::string::npos) << "nothing polls: " << question;
            EXPECT_EQ(w.skin.endedWith, -1);
            EXPECT_TRUE(w.skin.windowVisible);
            EXPECT_TRUE(w.skin[LabelStatus].text.starts_with("Bramka działa dalej"))
                << w.skin[LabelStatus].text;
        } else {
            EXPECT_TRUE(w.skin.questionsAsked.empty()) << w.skin.questionsAsked.front();
            EXPECT_EQ(w.skin.endedWith, 0);
        }
    }
}

// "Pokaż okno" brings back the window that the unattended run hid; "Ukryj", or minimising it,
// sends it behind the icon again while that run polls. Once polling has stopped, neither hides.
TEST_F(FormTest, TheUnattendedRunsWindowGoesBackBehindTheIcon) {
    test::LoopbackPeer silent("127.0.0.94", test::sendingThenSilent(""));
    prepareFiles("127.0.0.94", silent.port(), "1000");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    const auto scada = seeAClient(w);
    ASSERT_TRUE(scada);
    std::vector<std::string> seen;  // window, icon, "Ukryj" after each step
    const auto look = [&] {
        seen.push_back(std::string(skin.windowVisible ? "window" : "-") +
                       (skin.trayIconVisible ? " icon" : " -") +
                       (skin[ButtonHide].visible ? " Ukryj" : " -"));
    };
    atEachPass(skin, [&] {
        if (skin[Label5].colour != Colour::Green) return false;
        look();
        w.form.showWindowOnRequest();
        look();
        skin.click(ButtonHide);
        look();
        w.form.showWindowOnRequest();
        w.form.hideOnRequest();  // minimised
        look();
        w.form.showWindowOnRequest();
        skin.check(CheckBox1, true);
        return true;
    });
    skin.fire(Timer::Timer2);  // polls until STOP
    look();
    w.form.hideOnRequest();
    look();
    EXPECT_EQ(seen, (std::vector<std::string>{"- icon -", "window - Ukryj", "- icon Ukryj", "- icon Ukryj",
                                              "window - -", "window - -"}));
    EXPECT_EQ(skin.width, 860) << "the service view";
}

// A close while polling saves, checks STOP and ends the program as soon as the turn in progress
// has ended, even when STOP is unchecked again meanwhile; the status line says what it waits for.
TEST_F(FormTest, ACloseWhilePollingSavesAndEndsWithTheTurnInProgress) {
    test::LoopbackPeer silent("127.0.0.88", test::sendingThenSilent(""));  // reads the request, never answers
    prepareFiles("127.0.0.88", silent.port(), "1500");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    // End the gateway although it polls; the Modbus port 0 is not valid for an operator: save it anyway.
    skin.answers = {true, true};
    skin.click(Button4);
    skin.type(Edit9, "120");
    bool closed = true;
    std::string saved;
    std::string status;
    Clock::time_point closedAt;
    atEachPass(skin, [&] {
        if (skin[Label5].colour != Colour::Green) return false;  // the turn has not reached its read yet
        closedAt = Clock::now();
        closed = skin.close();
        saved = readBytes("Pelvan.txt");
        status = skin[LabelStatus].text;
        skin.check(CheckBox1, false);  // an impatient second click on STOP
        return true;
    });
    skin.click(Button5);  // returns once the cycle has ended
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt);

    EXPECT_FALSE(closed) << "the window closes only once the turn has ended";
    ASSERT_EQ(skin.questionsAsked.size(), 2u);
    EXPECT_NE(skin.questionsAsked[0].find("odpytywanie sterowników się zakończy"), std::string::npos)
        << skin.questionsAsked[0];
    EXPECT_EQ(saved, std::to_string(silent.port()) + "\r\n120\r\n2000\r\n1500\r\n0\r\n127.0.0.88\r\n0\r\n");
    EXPECT_TRUE(status.ends_with(" Zamykanie: kończę turę sterownika 127.0.0.88.")) << status;
    EXPECT_FALSE(w.form.gateway().cycle().running());
    EXPECT_EQ(skin.endedWith, 0);
    EXPECT_FALSE(skin.windowVisible);
    EXPECT_LT(took.count(), 1500 + 1000) << "the program ends with the turn, within the read delay";
}

// A letter typed into a delay field while polling: the field is marked, polling goes on with
// the last valid value and the status line says so until the field is valid again.
TEST_F(FormTest, ATypoInADelayFieldWhilePollingKeepsPolling) {
    test::LoopbackPeer answering("127.0.0.90", test::answering(test::reply(1, 3)));
    prepareFiles("127.0.0.90", answering.port(), "5000");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    const auto passes = [&] { return w.form.gateway().cycle().lastPass().passes; };
    long long typedAt = -1;
    std::string typed;
    std::string mended;
    atEachPass(skin, [&] {
        if (typedAt < 0 && passes() >= 2) {
            typedAt = passes();
            skin.type(Edit11, "5O00");
        }
        if (typedAt < 0 || passes() < typedAt + 3) return false;
        skin.fire(Timer::Refresh);
        typed = skin[LabelStatus].text;
        skin.type(Edit11, "4000");
        skin.fire(Timer::Refresh);
        mended = skin[LabelStatus].text;
        skin.check(CheckBox1, true);
        return true;
    });
    skin.click(Button5);  // returns once STOP has ended the cycle

    EXPECT_TRUE(skin.errorsShown.empty()) << skin.errorsShown.front();
    EXPECT_FALSE(w.form.gateway().cycle().endedOnError());
    EXPECT_GE(passes(), typedAt + 3) << "polling went on after the typo";
    EXPECT_TRUE(typed.ends_with(
        " Opóźnienie czytania pomiaru.: „5O00” nie jest liczbą; odpytywanie używa nadal 5000 ms."))
        << typed;
    EXPECT_EQ(mended.find("odpytywanie używa nadal"), std::string::npos) << mended;
}

// A close whose save fails changes nothing else: STOP stays unchecked and polling goes on.
TEST_F(FormTest, ACloseWhoseSaveFailsWhilePollingKeepsPolling) {
    test::RefusingAddress refused("127.0.0.89");
    prepareFiles("127.0.0.89", refused.port(), "300");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.answers = {true, true};  // end the polling gateway; save the Modbus port 0 anyway
    skin.click(Button4);
    bool closed = true;
    bool stopChecked = true;
    bool pollingAfter = true;
    Clock::time_point closedAt;
    skin.post([&] {
        fs::create_directory("Pelvan.txt.tmp");  // the atomic write cannot create its temporary file
        closed = skin.close();
        stopChecked = skin[CheckBox1].checked;
        closedAt = Clock::now();
        atEachPass(skin, [&] {
            pollingAfter = pollingAfter && w.form.gateway().cycle().running() && !skin[CheckBox1].checked;
            if (Clock::now() - closedAt < std::chrono::milliseconds(500)) return false;
            skin.check(CheckBox1, true);
            return true;
        });
    });
    skin.click(Button5);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(stopChecked);
    EXPECT_TRUE(pollingAfter);
    EXPECT_EQ(skin.errorsShown.size(), 1u);
    EXPECT_TRUE(skin.windowVisible);
    EXPECT_EQ(skin.endedWith, -1);
}

// While STOP waits for the turn in progress, the status line names the controller and the
// longest the wait can still take: the rest of the turn's connect time-out and read delay,
// rounded up to whole seconds; once the cycle has ended, the polling's part says so.
TEST_F(FormTest, StopWhilePollingSaysWhatItWaitsForAndHowLongAtMost) {
    test::LoopbackPeer silent("127.0.0.90", test::sendingThenSilent(""));
    prepareFiles("127.0.0.90", silent.port(), "2950");  // active connection 2000 ms: 4,95 s
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    std::string status;
    atEachPass(skin, [&] {
        if (skin[Label5].colour != Colour::Green) return false;
        skin.check(CheckBox1, true);
        status = skin[LabelStatus].text;
        return true;
    });
    skin.click(Button5);
    EXPECT_TRUE(status.ends_with(" Zatrzymywanie: czekam na 127.0.0.90 (najwyżej 5 s).")) << status;
    EXPECT_TRUE(refreshUntil(w, [&] { return skin[LabelStatus].text.ends_with(" Odpytywanie zatrzymane."); }))
        << skin[LabelStatus].text;
    EXPECT_EQ(skin.endedWith, -1);
}

// The unattended run hides the window behind the notification-area icon. "Pokaż okno" brings it
// back in the service view while polling goes on; "Zakończ" then ends in order: the turn in
// progress ends, the settings are saved, the program exits.
TEST_F(FormTest, TheIconShowsTheHiddenRunAndEndsItInOrder) {
    test::LoopbackPeer silent("127.0.0.91", test::sendingThenSilent(""));
    prepareFiles("127.0.0.91", silent.port(), "1000");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    const auto scada = seeAClient(w);
    ASSERT_TRUE(scada);

    bool hiddenBehindIcon = false;
    bool shownInServiceView = false;
    bool pollingAfterShow = false;
    std::string status;
    atEachPass(skin, [&] {
        if (skin[Label5].colour != Colour::Green) return false;
        hiddenBehindIcon = !skin.windowVisible && skin.trayIconVisible;
        w.form.showWindowOnRequest();
        shownInServiceView =
            skin.windowVisible && !skin.trayIconVisible && skin.width == 860 && !skin[Button4].enabled;
        skin.type(Edit10, "1500");
        atEachPass(skin, [&] {
            pollingAfterShow = w.form.gateway().cycle().running();
            w.form.endOnRequest();
            status = skin[LabelStatus].text;
            return true;
        });
        return true;
    });
    skin.fire(Timer::Timer2);  // polls until the end

    EXPECT_TRUE(hiddenBehindIcon);
    EXPECT_TRUE(shownInServiceView);
    EXPECT_TRUE(pollingAfterShow);
    EXPECT_TRUE(status.ends_with(" Zamykanie: kończę turę sterownika 127.0.0.91.")) << status;
    EXPECT_EQ(skin.endedWith, 0);
    EXPECT_EQ(readBytes("Pelvan.txt"),
              std::to_string(silent.port()) + "\r\n100\r\n1500\r\n1000\r\n0\r\n127.0.0.91\r\n0\r\n");
}

// A second start while the auto-start still waits for a client only brings the window forward:
// the auto-start goes on, the window stays compact.
TEST_F(FormTest, AShowRequestDuringTheAutoStartLeavesItRunning) {
    prepareFiles("127.0.0.2", 3999, "300");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.fire(Timer::Timer2);
    w.form.showWindowOnRequest();
    EXPECT_TRUE(skin.windowVisible);
    EXPECT_FALSE(skin.trayIconVisible);
    EXPECT_EQ(skin.width, 350);
    EXPECT_TRUE(skin.timer(Timer::Timer2).active);
    EXPECT_TRUE(skin[Button4].enabled);
}

// "Zakończ" whose save fails brings the hidden window back, with the message over it, and
// leaves polling alone.
TEST_F(FormTest, AnEndFromTheIconWhoseSaveFailsShowsTheWindow) {
    test::RefusingAddress refused("127.0.0.92");
    prepareFiles("127.0.0.92", refused.port(), "300");
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    const auto scada = seeAClient(w);
    ASSERT_TRUE(scada);
    bool shown = false;
    bool polling = false;
    skin.post([&] {
        fs::create_directory("Pelvan.txt.tmp");
        w.form.endOnRequest();
        shown = skin.windowVisible && !skin.trayIconVisible;
        polling = w.form.gateway().cycle().running() && !skin[CheckBox1].checked;
        skin.check(CheckBox1, true);
    });
    skin.fire(Timer::Timer2);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(polling);
    EXPECT_EQ(skin.errorsShown.size(), 1u);
    EXPECT_EQ(skin.endedWith, -1);
}
