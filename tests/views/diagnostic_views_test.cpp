/*
 * Compares the diagnostic views and the gateway's status line with their exact Polish texts. A
 * ViewsTest test changes the fixture's members, such as the store, the address list or the
 * controller statuses, and calls render(), which bundles them into ViewSources for renderView().
 * With keepHistory set, some views put the placeholder before their own lines and others replace
 * it, so many tests render both ways. Literal texts fix the format of a slave's line; the tests
 * that select slaves take their expected lines from lineOf().
 */
#include "views/diagnostic_views.h"
#include "base/number_text.h"
#include "views/operator_status.h"
#include "support/scratch_directory.h"
#include "views/slave_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

using namespace pelvan;
using Lines = std::vector<std::string>;

namespace {

// Today's moment at the given local time of day.
std::chrono::system_clock::time_point todayAt(int hour, int minute, int second, int ms) {
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether summer time holds at the wanted hour; the flag copied from now
    // could shift the result by an hour on the day of a clock change.
    local.tm_isdst = -1;
    // time_t counts whole seconds here, so the milliseconds are added afterwards.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(ms);
}

// Sets the decimal separator for a scope and puts the former one back. Guards nest: when a test's
// inner guard for a point ends, the fixture's comma is in force again.
struct SeparatorGuard {
    explicit SeparatorGuard(char sep) : saved(decimalSeparator()) { setDecimalSeparator(sep); }
    ~SeparatorGuard() { setDecimalSeparator(saved); }
    char saved;
};

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The three files in a fresh directory, a store as at start and the window's other sources.
class ViewsTest : public ::testing::Test {
protected:
    void writeFile(const std::string& name, const std::string& bytes) const {
        test::writeBytes(dir / name, bytes);
    }

    // Takes the members as they stand at this call, so a test can change them between two renders.
    // The paths are passed whether or not the files exist.
    RenderedView render(int index, bool keepHistory = false) const {
        const ViewSources sources{
            .defaultAddressListPath = (dir / "adresListIPall.txt").string(),
            .addressListPath = (dir / "PelvanIPall.txt").string(),
            .slaveConfigurationPath = (dir / "ConfigModBusSlave.txt").string(),
            .addressList = addressList,
            .activeSlavesText = activeSlavesText,
            .store = *store,
            .controllers = controllers,
            .serverActive = serverActive,
            .modbusClients = modbusClients,
        };
        return renderView(index, sources, keepHistory);
    }

    // Channel c of slave s takes the value, and the slave is published.
    void publishValue(int s, int c, int16_t tenths) {
        store->measurement.valueTenths[s][c] = tenths;
        store->updateRegisters(s);
    }
    std::string lineOf(int s) const {
        return slaveLine(s, store->readUnit(s), store->measurement.slaveRecords[s].coldJunction);
    }

    test::ScratchDirectory scratch{"views"};
    // Must follow scratch, from which it is initialised.
    const std::filesystem::path dir = scratch.path();
    std::unique_ptr<MeasurementStore> store = std::make_unique<MeasurementStore>();
    Lines addressList;
    std::string activeSlavesText;
    std::map<std::string, ControllerStatus> controllers;
    bool serverActive = false;
    ModbusClientsSnapshot modbusClients;
    SeparatorGuard separator{','};
};

}  // namespace

// Ties each text to its index constant, so that moving an item without its constant fails here.
TEST(ViewItems, ComboBoxTextsByIndex) {
    EXPECT_STREQ(kViewItems[kViewDefaultAddressList], "Wszystkie adresy IP.");
    EXPECT_STREQ(kViewItems[kViewAddressListFile], "Wszystkie adresy IP sterownika.");
    EXPECT_STREQ(kViewItems[kViewAddressListInUse], "Aktywne adresy IP.");
    EXPECT_STREQ(kViewItems[kViewActiveSlaves], "Aktywne SLAVE'wy.");
    EXPECT_STREQ(kViewItems[kViewSlaveConfiguration], "Ustawienia kana\xC5\x82\xC3\xB3w pomiarowych.");
    // The letter c is written as \x63 because a hex escape takes in every hex digit after it: a
    // plain c would become part of \x9B.
    EXPECT_STREQ(kViewItems[kViewMeasuredValues], "Warto\xC5\x9B\x63i pomiarowe.");
    EXPECT_STREQ(kViewItems[kViewAllValues], "Wszystkie dost\xC4\x99pne warto\xC5\x9B\x63i pomiarowe.");
    EXPECT_STREQ(kViewItems[kViewControllerStatus], "Stan sterownik\xC3\xB3w.");
    EXPECT_STREQ(kViewItems[kViewModbusClients], "Klienci Modbus");
    EXPECT_STREQ(kNoDataLine, "Brak danych. Wybierz opcj\xC4\x99..");
    EXPECT_STREQ(kNoActiveSlavesLine, "Brak danych. Wybierz inn\xC4\x85 opcj\xC4\x99..");
}

// In a new store the channels hold -1000 tenths, printed as -100, and the mask has all 16 bits
// set, printed as 65535.
TEST_F(ViewsTest, SlaveLineBeforeAnyUpdate) {
    const std::string slave0 =
        "SLAVE nr0 " + repeated("-100 ", kChannelCount) + "CJ0 25 NoMx-1 MAX-101 MASKA65535 ";
    EXPECT_EQ(lineOf(0), slave0);

    const RenderedView all = render(kViewAllValues);
    ASSERT_EQ(all.lines.size(), static_cast<size_t>(kSlaveCount));
    EXPECT_EQ(all.lines[0], slave0);
    EXPECT_EQ(all.lines[127],
              "SLAVE nr127 " + repeated("-100 ", kChannelCount) + "CJ127 25 NoMx-1 MAX-101 MASKA65535 ");
    EXPECT_TRUE(all.error.empty());

    // Channel 0 of each slave is still -1000, so this view has no lines of its own and only kept
    // history shows the placeholder.
    EXPECT_EQ(render(kViewMeasuredValues).lines, Lines{});
    EXPECT_EQ(render(kViewMeasuredValues, true).lines, Lines{kNoDataLine});
}

TEST_F(ViewsTest, SlaveLineOfMeasuredValues) {
    // Covers the ways a tenth is printed: 1000 gives 100 without a decimal, -3 keeps its zero and
    // sign as -0,3, and the int16_t limits give 3276,7 and -3276,8.
    const int16_t tenths[kChannelCount] = {215,   -3, 0,  1000, -999, -995, 12345, -32768,
                                           32767, 1,  10, -10,  5,    100,  7,     9};
    for (int c = 0; c < kChannelCount; ++c) publishValue(5, c, tenths[c]);
    store->measurement.slaveRecords[5].coldJunction = 23.125;
    // Bits 6 and 15 leave only the values 12345 and 9 in the search for the maximum. The larger is
    // at index 6, printed from 1 as NoMx7 with MAX1234,5; the 32767 at index 8 is masked out. The
    // mask itself is printed in decimal, 32768 + 64 = 32832.
    store->setMask(5, 0x8040);
    store->updateRegisters(5);
    EXPECT_EQ(lineOf(5),
              "SLAVE nr5 21,5 -0,3 0 100 -99,9 -99,5 1234,5 -3276,8 3276,7 0,1 1 -1 0,5 10 0,7 0,9 "
              "CJ5 23,125 NoMx7 MAX1234,5 MASKA32832 ");
    // The same stored values now print with a point: the separator is applied when the line is
    // built.
    SeparatorGuard point('.');
    EXPECT_EQ(lineOf(5).substr(0, 20), "SLAVE nr5 21.5 -0.3 ");
}

// Channel 0 alone decides: slave 1 has 20 degrees in its other channels and is left out, slave 3
// has a value in channel 0 only and is listed.
TEST_F(ViewsTest, MeasuredValuesLeaveOutSlavesWithoutChannelZero) {
    for (int c = 1; c < kChannelCount; ++c) publishValue(1, c, 200);  // channel 0 still -1000
    publishValue(3, 0, 215);
    publishValue(100, 0, -999);  // a range code is a value
    store->setMask(2, 3);
    // Zero degrees is a reading, not a missing value.
    publishValue(2, 0, 0);

    const RenderedView measured = render(kViewMeasuredValues);
    // Lines come in slave order, though slave 2 was published last.
    EXPECT_EQ(measured.lines, (Lines{lineOf(2), lineOf(3), lineOf(100)}));
    EXPECT_EQ(render(kViewMeasuredValues, true).lines,
              (Lines{kNoDataLine, lineOf(2), lineOf(3), lineOf(100)}));
    const std::string slave2 = render(kViewAllValues).lines[2];
    EXPECT_EQ(slave2.substr(slave2.size() - 7), "MASKA3 ");
}

// The text is shown unchanged as one line, with its trailing comma and space. While it is empty a
// sentence of its own stands in its place, and kept history puts the placeholder before either.
TEST_F(ViewsTest, ActiveSlaves) {
    EXPECT_EQ(render(kViewActiveSlaves).lines, Lines{kNoActiveSlavesLine});
    EXPECT_EQ(render(kViewActiveSlaves, true).lines, (Lines{kNoDataLine, kNoActiveSlavesLine}));
    activeSlavesText = "AKTYWNE SLAVE'y: 0, 1, 7, ";
    EXPECT_EQ(render(kViewActiveSlaves).lines, Lines{activeSlavesText});
    EXPECT_EQ(render(kViewActiveSlaves, true).lines, (Lines{kNoDataLine, activeSlavesText}));
}

TEST_F(ViewsTest, AddressListInUseAlwaysReplacesThePlaceholder) {
    // The empty entry must stay as an empty line, and the order must not be sorted.
    addressList = {"127.0.0.2", "", "127.0.0.1"};
    for (bool keepHistory : {false, true})
        EXPECT_EQ(render(kViewAddressListInUse, keepHistory).lines, addressList);
    // An empty list gives no lines at all, not even the placeholder.
    addressList.clear();
    EXPECT_EQ(render(kViewAddressListInUse).lines, Lines{});
}

TEST_F(ViewsTest, FilesReplaceThePlaceholderLineForLine) {
    // The byte order mark must not reach the first line, the blank line must stay, and the last
    // line counts without a line end. The literal is split after \xBF because the digits of the
    // address would otherwise join the escape.
    writeFile("adresListIPall.txt",
              "\xEF\xBB\xBF"
              "10.0.0.1\n\n10.0.0.2");
    writeFile("PelvanIPall.txt", "a\r\nb\r\n");
    // A lone CR ends a line as LF and CRLF do, and the final one adds no empty line.
    writeFile("ConfigModBusSlave.txt", "1;2\r3;4\r");
    const struct {
        int index;
        Lines lines;
    } cases[] = {
        {kViewDefaultAddressList, {"10.0.0.1", "", "10.0.0.2"}},
        {kViewAddressListFile, {"a", "b"}},
        {kViewSlaveConfiguration, {"1;2", "3;4"}},
    };
    for (const auto& c : cases) {
        for (bool keepHistory : {false, true}) {
            const RenderedView view = render(c.index, keepHistory);
            EXPECT_EQ(view.lines, c.lines) << c.index;
            EXPECT_TRUE(view.error.empty()) << c.index;
        }
    }
}

TEST_F(ViewsTest, MissingFileKeepsThePlaceholderAndReportsTheFile) {
    for (const int index : {kViewDefaultAddressList, kViewAddressListFile}) {
        const std::string path = index == kViewDefaultAddressList ? "adresListIPall.txt" : "PelvanIPall.txt";
        const RenderedView view = render(index);
        EXPECT_EQ(view.lines, Lines{kNoDataLine}) << path;
        // A Polish sentence with the full path leads; the read's own error follows unchanged.
        const std::string lead =
            "Nie można odczytać pliku „" + (dir / path).string() + "”: Cannot open file ";
        // Searching backwards from position 0 can match only there, so this checks that the error
        // starts with lead.
        EXPECT_EQ(view.error.rfind(lead, 0), 0u) << view.error;
    }
}

// No file and an unreadable file are different results: the first gives a line about the default
// calibration and no error, the second the placeholder and an error that names the file.
TEST_F(ViewsTest, MissingSlaveConfigurationIsTheDefaultCalibrationNotAnError) {
    const RenderedView missing = render(kViewSlaveConfiguration);
    EXPECT_EQ(missing.lines, Lines{"brak pliku ConfigModBusSlave.txt (kalibracja domyślna)"});
    EXPECT_TRUE(missing.error.empty()) << missing.error;

    std::filesystem::create_directory(dir / "ConfigModBusSlave.txt");  // there, but not readable as a file
    const RenderedView unreadable = render(kViewSlaveConfiguration);
    EXPECT_EQ(unreadable.lines, Lines{kNoDataLine});
    EXPECT_NE(unreadable.error.find("ConfigModBusSlave.txt"), std::string::npos) << unreadable.error;
}

// An index that has no view, such as 7 or -2, gives the same result as no selection, and no error.
TEST_F(ViewsTest, NothingSelectedShowsOnlyThePlaceholder) {
    for (int index : {kNoViewSelected, 7, -2}) {
        for (bool keepHistory : {false, true}) {
            const RenderedView view = render(index, keepHistory);
            EXPECT_EQ(view.lines, Lines{kNoDataLine}) << index;
            EXPECT_TRUE(view.error.empty());
        }
    }
}

TEST_F(ViewsTest, ControllerStatusHasOneLinePerAddressOfTheList) {
    ControllerStatus answered;
    answered.lastTurn = TurnOutcome::Answered;
    answered.lastGoodReply = todayAt(10, 15, 2, 123);
    answered.lastTurnMs = 12;
    // A longer run of numbers is joined and a pair is not: the line reads 0-3, 7, 9, 10.
    for (int s : {0, 1, 2, 3, 7, 9, 10}) answered.headerSlaves.set(static_cast<size_t>(s));
    answered.nextDelay = ConnectDelay::Active;
    ControllerStatus refused;
    refused.lastTurn = TurnOutcome::Failed;
    refused.lastTurnMs = 101;
    refused.lastFailure = "Error conneced";
    // With the next delay left at its default, this time adds the clause on the latest switch to
    // the active delay, 10:15:30; the silent controller below has no such time and no clause.
    refused.longRetryAt = todayAt(10, 15, 30, 0);
    ControllerStatus silent = answered;  // answered once, then fell silent
    silent.lastTurn = TurnOutcome::Failed;
    silent.lastTurnMs = 5003;
    silent.lastFailure = "Problem z komunikacja 2";
    silent.nextDelay = ConnectDelay::First;
    ControllerStatus badHeader;  // its long retry is due
    badHeader.lastTurn = TurnOutcome::Failed;
    badHeader.lastTurnMs = 4;
    badHeader.lastFailure = "Problem z komunikacja 6";
    badHeader.nextDelay = ConnectDelay::Active;
    // Not shown, because nextDelay is already Active.
    badHeader.longRetryAt = todayAt(10, 14, 59, 0);
    controllers = {{"127.0.0.2", answered},
                   {"127.0.0.3", refused},
                   {"127.0.0.4", silent},
                   {"127.0.0.5", badHeader},
                   {"127.0.0.99", answered}};
    addressList = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};

    const RenderedView view = render(kViewControllerStatus, true);
    EXPECT_EQ(
        view.lines,
        (Lines{
            "127.0.0.2: odpowiada; ostatnia dobra odpowied\xC5\xBA 10:15:02.123; tura 12 ms; "
            "slave'y: 0-3, 7, 9, 10; ostatni b\xC5\x82\xC4\x85\x64: brak; "
            "tury od startu: 0 udanych, 0 z błędem; następna tura z opóźnieniem aktywnego łączenia.",
            "127.0.0.3: b\xC5\x82\xC4\x85\x64; ostatnia dobra odpowied\xC5\xBA brak; tura 101 ms; "
            "slave'y: brak; ostatni b\xC5\x82\xC4\x85\x64: nie przyjął połączenia (Error conneced); "
            "tury od startu: 0 udanych, 0 z błędem; następna tura z opóźnieniem pierwszego łączenia, z "
            "opóźnieniem aktywnego łączenia "
            "najpóźniej o 10:15:30.",
            "127.0.0.4: b\xC5\x82\xC4\x85\x64; ostatnia dobra odpowied\xC5\xBA 10:15:02.123; tura 5003 ms; "
            "slave'y: 0-3, 7, 9, 10; ostatni b\xC5\x82\xC4\x85\x64: brak odpowiedzi w czasie odczytu "
            "(Problem z komunikacja 2); "
            "tury od startu: 0 udanych, 0 z błędem; następna tura z opóźnieniem pierwszego łączenia.",
            "127.0.0.5: b\xC5\x82\xC4\x85\x64; ostatnia dobra odpowied\xC5\xBA brak; tura 4 ms; "
            "slave'y: brak; ostatni b\xC5\x82\xC4\x85\x64: nieczytelny nagłówek odpowiedzi (Problem z "
            "komunikacja 6); "
            "tury od startu: 0 udanych, 0 z błędem; następna tura z opóźnieniem aktywnego łączenia.",
            "127.0.0.6: jeszcze nie odpytany."}));

    // Unlike the view of addresses in use, this one falls back to the placeholder when the list is
    // empty.
    addressList.clear();
    EXPECT_EQ(render(kViewControllerStatus).lines, Lines{kNoDataLine});
}

// Several cases are copies of an earlier status with a few fields changed, so a field added to
// polling or stopped also reaches the copies made after it.
TEST(StatusLine, SaysWhatTheGatewayDoes) {
    GatewayStatus beforeStart;
    // The 900 ms are dropped, not rounded up: the line says 07:30:04.
    beforeStart.serverStartsAt = todayAt(7, 30, 4, 900);
    beforeStart.waitingForClient = true;
    GatewayStatus waiting;
    waiting.serverActive = true;
    waiting.serverPort = 3000;
    waiting.waitingForClient = true;
    // The count of checks appears only when it is set; beforeStart waits for a client too, but its
    // line has no such part.
    waiting.checks = 2;
    waiting.checksInAll = 6;
    GatewayStatus polling;
    polling.serverActive = true;
    polling.serverPort = 3000;
    polling.clients = 2;
    polling.polling = true;
    // Pass number, duration in ms, controllers that answered and that failed: 812 ms gives 0,8 s,
    // and 5 answered with 1 failed gives 5 z 6.
    polling.lastPass = {1234, 812, 5, 1};
    GatewayStatus firstPass = polling;
    // A pass record left at its defaults means that no pass has finished yet.
    firstPass.lastPass = {};
    GatewayStatus one = polling;
    // With one controller in all, the noun takes its singular form, sterownika.
    one.lastPass = {7, 12345, 0, 1};
    GatewayStatus fast = polling;
    // A duration as short as 42 ms stays in milliseconds, as it would read 0,0 in seconds.
    fast.lastPass = {90000, 42, 2, 1};
    GatewayStatus stopped;
    stopped.serverActive = true;
    stopped.serverPort = 502;
    stopped.clients = 1;
    const GatewayStatus inactive;
    GatewayStatus portBusy;
    // The server is not active here; a port being retried replaces the word for inactive.
    portBusy.retriedPort = "3000";
    portBusy.waitingForClient = true;
    GatewayStatus lateClientWelcome = stopped;
    lateClientWelcome.clients = 0;
    // Replaces the sentence that polling is stopped with one saying that it starts by itself when
    // a client connects.
    lateClientWelcome.waitingInServiceMode = true;
    const struct {
        GatewayStatus status;
        std::string line;
    } cases[] = {
        {beforeStart, "Serwer Modbus: start o 07:30:04. Czekam na klienta Modbus."},
        {waiting, "Serwer Modbus: port 3000, klienci: 0. Czekam na klienta Modbus: sprawdzenie 2 z 6."},
        {polling,
         "Serwer Modbus: port 3000, klienci: 2. Odpytywanie: przebieg 1234 (0,8 s), odpowiada 5 z 6 "
         "sterownik\xC3\xB3w."},
        {firstPass, "Serwer Modbus: port 3000, klienci: 2. Odpytywanie: pierwszy przebieg."},
        {one,
         "Serwer Modbus: port 3000, klienci: 2. Odpytywanie: przebieg 7 (12,3 s), odpowiada 0 z 1 "
         "sterownika."},
        {fast,
         "Serwer Modbus: port 3000, klienci: 2. Odpytywanie: przebieg 90000 (42 ms), odpowiada 2 z 3 "
         "sterownik\xC3\xB3w."},
        {stopped, "Serwer Modbus: port 502, klienci: 1. Odpytywanie zatrzymane."},
        {inactive, "Serwer Modbus: nieaktywny. Odpytywanie zatrzymane."},
        {portBusy,
         "Serwer Modbus: port 3000 niedost\xC4\x99pny, pr\xC3\xB3"
         "buj\xC4\x99 ponownie. Czekam na klienta Modbus."},
        {lateClientWelcome,
         "Serwer Modbus: port 502, klienci: 0. Odpytywanie zacznie si\xC4\x99 samo, gdy po\xC5\x82\xC4\x85"
         "czy si\xC4\x99 klient Modbus (chyba \xC5\xBC"
         "e zmienisz co\xC5\x9B w oknie)."},
    };
    for (const auto& c : cases) EXPECT_EQ(statusLine(c.status), c.line);
}

TEST_F(ViewsTest, ModbusClientsShowTheRulesInForceAndWhoIsConnected) {
    // Refused connections are reported even while the server is inactive and its rules are not
    // shown.
    modbusClients.refusedCount = 2;
    modbusClients.lastRefused = "10.9.9.9";
    modbusClients.lastRefusedAt = todayAt(8, 5, 7, 40);
    EXPECT_EQ(render(kViewModbusClients).lines,
              (Lines{"Serwer Modbus nie jest aktywny: plik klientów zostanie wczytany przy „Active”.",
                     "Odrzucone połączenia od startu: 2, ostatnie od 10.9.9.9 o 08:05:07.040."}));

    serverActive = true;
    // With a count of 0 the last refused address is left out, although lastRefused is still set.
    modbusClients.refusedCount = 0;
    modbusClients.rules.path = "/plant/PelvanKlienci.txt";
    EXPECT_EQ(render(kViewModbusClients).lines,
              (Lines{"Brak pliku klientów „/plant/PelvanKlienci.txt”: każdy klient może czytać i zapisywać "
                     "maski kanałów.",
                     "Połączeni klienci: 0.", "Odrzucone połączenia od startu: 0."}));

    // A file without rules admits nobody, the opposite of no file at all, which lets every client
    // read and write.
    modbusClients.rules.fileFound = true;
    EXPECT_EQ(render(kViewModbusClients).lines[1], "  (brak reguł: serwer nie dopuszcza żadnego klienta)");
    for (const char* line : {"10.1.2.5 zapis", "10.1.3.0/24"})
        modbusClients.rules.rules.push_back(*parseClientRuleLine(line).rule);
    // Each client's access is set here directly and not worked out from the rules above, so the
    // view shows it as given.
    modbusClients.connected = {{"10.1.2.5", ClientAccess::readWrite}, {"10.1.3.8", ClientAccess::read}};
    EXPECT_EQ(render(kViewModbusClients).lines,
              (Lines{"Plik klientów „/plant/PelvanKlienci.txt”, reguły w mocy: 2.",
                     "  10.1.2.5 zapis — odczyt i zapis masek kanałów",
                     "  10.1.3.0/24 — tylko odczyt (zapis: wyjątek 01)", "Połączeni klienci: 2.",
                     "  10.1.2.5 — odczyt i zapis masek kanałów",
                     "  10.1.3.8 — tylko odczyt (zapis: wyjątek 01)", "Odrzucone połączenia od startu: 0."}));
}
