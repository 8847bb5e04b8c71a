// What the window tells the operator, without a display: setting fields checked as typed, the
// questions of a close, "+" and "-" checked and confirmed, and the Polish sentence before each
// error a component raises. The operator's answers are scripted in the fake skin.
#include "fake_skin.h"

#include "support/parameters_text.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace pelvan;
using test::FakeWindow;
using test::readBytes;
using enum Control;

namespace {

class OperatorMessagesTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the relative name already lands in the scratch
    // directory. The window built later shows this address in its list and keeps it in
    // PelvanIPall.txt, which is the file the tests read back.
    OperatorMessagesTest() { std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.9\r\n"; }

    static std::string status(test::FakeSkin& skin) { return skin[LabelStatus].text; }
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test without a scan of the whole text.
    static bool startsWith(const std::string& text, const std::string& prefix) {
        return text.rfind(prefix, 0) == 0;
    }
    // Messages name files by their full path, while the tests create them by relative name; this
    // joins the two through the current directory.
    static std::string here(const std::string& name) { return (fs::current_path() / name).string(); }

    // Must be declared before inDir_, which takes its path. Destruction runs the other way round,
    // so inDir_ goes first.
    test::ScratchDirectory dir_{"form-messages"};
    test::CurrentDirectory inDir_{dir_.path()};
};

}  // namespace

TEST_F(OperatorMessagesTest, SettingFieldsAreMarkedAsTypedWithTheReasonInTheirHintAndTheStatusLine) {
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    // Each row gives a different kind of fault. 99999999999 is beyond 32 bits (4294967295 at most)
    // and must still be reported as too big, not as something that is no number.
    const struct {
        Control field;
        const char* text;
        const char* says;  // the field's label, then the fault
    } cases[] = {
        {Edit11, "0", "„Opóźnienie czytania pomiaru.”: „0” to za mało."},
        {Edit9, "abc", "„Opóźnienie pierwszego łączenia.”: „abc” nie jest liczbą całkowitą."},
        {Edit10, "3600001", "„Opóźnienie aktywnego łączenia.”: „3600001” to za dużo."},
        {Edit4, "99999999999", "„Port: (serwer Modbus)”: „99999999999” to za dużo."},
        {Edit7, "", "„Port sterowników (pole obok „Rozłącz.”)” jest puste."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(definition(c.field).name);
        // Kept so that the field can be mended at the end of the pass. Each row then starts with
        // all fields valid; otherwise the status line could show the reason of an earlier row.
        const std::string valid = skin[c.field].text;
        skin.type(c.field, c.text);
        EXPECT_TRUE(skin[c.field].invalid);
        EXPECT_TRUE(startsWith(skin[c.field].hint, c.says)) << skin[c.field].hint;
        EXPECT_NE(skin[c.field].hint.find("Wpisz "), std::string::npos) << "says what to type";
        EXPECT_EQ(skin[c.field].hint.find(definition(c.field).name), std::string::npos)
            << "never the control's name";
        // The status line may continue after the reason, so only its beginning is compared.
        EXPECT_TRUE(startsWith(status(skin), skin[c.field].hint)) << status(skin);
        skin.type(c.field, valid);
        EXPECT_FALSE(skin[c.field].invalid);
        // Mending brings back the control's defined hint; clearing it would lose the normal help
        // text.
        EXPECT_EQ(skin[c.field].hint, definition(c.field).hint);
        EXPECT_TRUE(startsWith(status(skin), "Serwer Modbus:")) << status(skin);
    }

    // The text is still taken as typed; with two fields wrong, mending one shows the other's reason.
    skin.type(Edit11, "0");
    // Settings are held as text, so a value marked invalid still reaches them as typed. That is
    // how an invalid value can come to be saved when the window closes.
    EXPECT_EQ(w.form.gateway().settings().readDelay, "0");
    skin.type(Edit9, "x");
    skin.type(Edit9, "100");
    EXPECT_TRUE(startsWith(status(skin), "„Opóźnienie czytania pomiaru.”: „0”")) << status(skin);
}

TEST_F(OperatorMessagesTest, AFieldLoadedInvalidIsMarkedAtStart) {
    // Written before the window is built, because the settings are loaded during construction.
    std::ofstream("Pelvan.txt", std::ios::binary)
        << test::parametersText({.readDelay = "0", .address = "127.0.0.9"});
    FakeWindow w;
    EXPECT_TRUE(w.skin[Edit11].invalid);
    // The other number fields are checked too, so that one bad line in the file does not mark its
    // neighbours.
    for (Control field : {Edit7, Edit9, Edit10, Edit4})
        EXPECT_FALSE(w.skin[field].invalid) << definition(field).name;
    EXPECT_TRUE(startsWith(w.skin[Edit11].hint, "„Opóźnienie czytania pomiaru.”")) << w.skin[Edit11].hint;
}

TEST_F(OperatorMessagesTest, ClosingWithAnInvalidFieldAsksAndNoKeepsTheWindowOpen) {
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.type(Edit11, "0");
    skin.type(Edit4, "abc");

    // No answer is scripted, and the fake skin then answers no.
    EXPECT_FALSE(skin.close());  // nobody answers yes: the default is no
    // Two fields are wrong, yet the operator gets a single question that lists both faults.
    ASSERT_EQ(skin.questionsAsked.size(), 1u);
    const std::string& question = skin.questionsAsked[0];
    EXPECT_NE(question.find("„Opóźnienie czytania pomiaru.”: „0” to za mało."), std::string::npos)
        << question;
    EXPECT_NE(question.find("„Port: (serwer Modbus)”: „abc”"), std::string::npos) << question;
    EXPECT_NE(question.find("Zapisać ustawienia mimo to?"), std::string::npos) << question;
    EXPECT_TRUE(skin.windowVisible);
    // -1 means that the form has not ended the program.
    EXPECT_EQ(skin.endedWith, -1);
    EXPECT_FALSE(fs::exists("Pelvan.txt"));
    EXPECT_TRUE(startsWith(status(skin), "Ustawienia nie zostały zapisane")) << status(skin);

    skin.answers = {true};
    EXPECT_TRUE(skin.close());
    EXPECT_EQ(skin.endedWith, 0);
    // The two invalid texts are written exactly as typed, as the fourth and fifth of the seven
    // lines.
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n100\r\n2000\r\n0\r\nabc\r\n192.168.0.210\r\n0\r\n");
}

// A message about a state lasts while the state does: the refused save's and the field's reason
// go once the field is mended; a confirmation gives way to the operator's next typing.
TEST_F(OperatorMessagesTest, AStatesMessageGoesOnceTheStateIsMended) {
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.type(Edit11, "0");
    EXPECT_FALSE(skin.close());
    EXPECT_TRUE(startsWith(status(skin), "Ustawienia nie zostały zapisane")) << status(skin);
    // The timer refreshes the status line, and this must not wipe the refusal while its cause
    // remains.
    skin.fire(Timer::Refresh);
    EXPECT_TRUE(startsWith(status(skin), "Ustawienia nie zostały zapisane")) << "while the field is wrong";
    skin.type(Edit11, "5000");
    EXPECT_TRUE(startsWith(status(skin), "Serwer Modbus:")) << status(skin);
    skin.type(Edit11, "x");  // wrong again: its own reason, not the earlier refusal
    EXPECT_TRUE(startsWith(status(skin), "„Opóźnienie czytania pomiaru.”: „x”")) << status(skin);

    // Edit11 is still "x" here. The confirmation of the added address takes the status line over
    // for the moment, although a field is wrong.
    skin.type(ComboBox3, "127.0.0.2");
    skin.click(Button14);
    EXPECT_TRUE(startsWith(status(skin), "Dodano 127.0.0.2")) << status(skin);
    // A valid entry in another field is enough to end the confirmation. The line then returns to
    // the fault that remains, not to the server's state.
    skin.type(Edit9, "150");
    EXPECT_TRUE(startsWith(status(skin), "„Opóźnienie czytania pomiaru.”: „x”"))
        << "the field still wrong is said again: " << status(skin);
    // With the last fault mended nothing is left to report, and the server's state shows again,
    // also after a refresh.
    skin.type(Edit11, "5000");
    skin.fire(Timer::Refresh);
    EXPECT_TRUE(startsWith(status(skin), "Serwer Modbus:")) << status(skin);
}

TEST_F(OperatorMessagesTest, ASettingsFileNotLoadedIsNamedOnceAndOverwrittenOnlyWhenTheOperatorAgrees) {
    // Three lines of seven: the first two are loaded (the second one invalid), the rest keep defaults.
    const std::string garbled = "4000\r\n0\r\n2000\r\n";
    const struct {
        const char* what;
        // The form asks in this order, and the fake skin hands the answers out from the front. An
        // empty list means no to the first question.
        std::vector<bool> answers;  // overwrite?, then save the invalid field anyway?
        bool written;
    } cases[] = {
        {"no", {}, false},
        {"yes, then no to the invalid field", {true, false}, false},
        {"yes and yes", {true, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pass starts from the same three-line file, whatever the pass before it left, and
        // before the window that reads it exists.
        std::ofstream("Pelvan.txt", std::ios::binary | std::ios::trunc) << garbled;
        FakeWindow w;
        test::FakeSkin& skin = w.skin;
        // The second line, "0", was loaded into this field although the file as a whole counts as
        // not loaded.
        EXPECT_TRUE(skin[Edit9].invalid);
        // Taken after construction, so that boxes shown at the start do not disturb the count; the
        // click must add exactly one.
        const size_t atStart = skin.errorsShown.size();
        skin.click(Button4);  // the service mode says so, naming the file, the line count and the fault
        ASSERT_EQ(skin.errorsShown.size(), atStart + 1);
        const std::string& notice = skin.errorsShown.back();
        EXPECT_TRUE(
            startsWith(notice, "Plik ustawień „" + here("Pelvan.txt") +
                                   "” nie został wczytany przy starcie: ma 3 wiersze, a powinien mieć 7"))
            << notice;

        skin.answers = {c.answers.begin(), c.answers.end()};
        const bool closed = skin.close();
        // The two refusals differ. No to overwriting closes the window without saving; no to the
        // invalid field keeps it open, so only the middle case returns false.
        EXPECT_EQ(closed, (c.answers != std::vector<bool>{true, false}));
        ASSERT_GE(skin.questionsAsked.size(), 1u);
        EXPECT_NE(skin.questionsAsked[0].find("Nadpisać ten plik ustawieniami z okna?"), std::string::npos);
        // When the file is not to be overwritten nothing will be saved, so the question about the
        // invalid field is not asked.
        EXPECT_EQ(skin.questionsAsked.size(), c.answers.empty() ? 1u : 2u);
        // When written, the file keeps the three values it had, and the four missing lines are
        // filled with the defaults from the window.
        EXPECT_EQ(readBytes("Pelvan.txt"),
                  c.written ? "4000\r\n0\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n" : garbled);
    }

    // Without the operator (a termination signal) nothing is asked and the file stays.
    std::ofstream("Pelvan.txt", std::ios::binary | std::ios::trunc) << garbled;
    FakeWindow w;
    // Both answers are yes, so if the shutdown asked anything the file would be overwritten. Its
    // unchanged bytes show that the form took the cautious way by itself.
    w.skin.answers = {true, true};
    w.form.requestShutdown();
    EXPECT_EQ(w.skin.endedWith, 0);
    EXPECT_TRUE(w.skin.questionsAsked.empty());
    EXPECT_EQ(readBytes("Pelvan.txt"), garbled);
}

TEST_F(OperatorMessagesTest, PlusChecksTheTrimmedEntryAndConfirmsWhatItAdded) {
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    // Read after the window is built, because the form sets this file up; each refused entry must
    // leave these bytes as they are.
    const std::string before = readBytes("PelvanIPall.txt");
    const struct {
        const char* typed;
        const char* refusedWith;  // "" when added
    } cases[] = {
        {"", "pust"},
        {"   ", "pust"},
        {"300.1.2.3", "300.1.2.3"},
        {"http://127.0.0.3/", "http://127.0.0.3/"},
        {"127.0.0.9", "127.0.0.9"},  // already listed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        const size_t shown = skin.errorsShown.size();
        skin.type(ComboBox3, c.typed);
        skin.click(Button14);
        // A refusal shows exactly one box, and the status line below must begin with the same
        // text.
        ASSERT_EQ(skin.errorsShown.size(), shown + 1);
        const std::string& message = skin.errorsShown.back();
        EXPECT_NE(message.find(c.refusedWith), std::string::npos) << message;
        EXPECT_TRUE(startsWith(status(skin), message)) << status(skin);
        EXPECT_EQ(readBytes("PelvanIPall.txt"), before);
    }

    // The spaces must be gone in all three places the address reaches: the list file, the field
    // itself and the settings.
    skin.type(ComboBox3, " 127.0.0.2 ");
    skin.click(Button14);
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.2\r\n127.0.0.9\r\n");
    EXPECT_EQ(skin[ComboBox3].text, "127.0.0.2");
    EXPECT_EQ(w.form.gateway().settings().address, "127.0.0.2");
    EXPECT_TRUE(startsWith(status(skin), "Dodano 127.0.0.2 do listy adresów (PelvanIPall.txt)."))
        << status(skin);
}

TEST_F(OperatorMessagesTest, MinusAsksNamingTheAddressAndSaysWhenTheListIsEmpty) {
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.choose(ComboBox3, 0);
    skin.click(Button15);  // answered no
    ASSERT_EQ(skin.questionsAsked.size(), 1u);
    EXPECT_TRUE(startsWith(skin.questionsAsked[0], "Usunąć 127.0.0.9 z listy adresów (PelvanIPall.txt)?"))
        << skin.questionsAsked[0];
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.9\r\n");
    // After a no, the list in the window has to stay in step with the untouched file.
    EXPECT_EQ(skin[ComboBox3].items.size(), 1u);

    skin.answers = {true};
    skin.click(Button15);
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "");
    EXPECT_TRUE(skin[ComboBox3].items.empty());
    EXPECT_TRUE(startsWith(status(skin), "Usunięto 127.0.0.9 z listy adresów (PelvanIPall.txt)."))
        << status(skin);

    skin.click(Button15);  // nothing left: said, not asked
    // Still the two questions from before: the empty list is noticed before the operator would be
    // asked.
    EXPECT_EQ(skin.questionsAsked.size(), 2u);
    ASSERT_FALSE(skin.errorsShown.empty());
    EXPECT_TRUE(startsWith(skin.errorsShown.back(), "Lista adresów jest pusta")) << skin.errorsShown.back();
}

// "-" takes the listed address that the field shows, chosen or typed; any other text is refused
// with what is wrong, and the file is left alone.
TEST_F(OperatorMessagesTest, MinusRemovesTheListedAddressTheFieldShowsChosenOrTyped) {
    // Replaces the single address from the fixture. It has to happen before the window is built,
    // which takes its list from this file.
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.7\r\n127.0.0.8\r\n127.0.0.9\r\n";
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    const struct {
        const char* typed;
        const char* says;  // the start of the refusal; "" when asked and removed
        const char* fileAfter;
    } cases[] = {
        {"", "Nie wybrano adresu do usunięcia", "127.0.0.7\r\n127.0.0.8\r\n127.0.0.9\r\n"},
        {"127.0.0.77", "Adresu 127.0.0.77 nie ma na liście adresów (PelvanIPall.txt)",
         "127.0.0.7\r\n127.0.0.8\r\n127.0.0.9\r\n"},
        {" 127.0.0.8 ", "", "127.0.0.7\r\n127.0.0.9\r\n"},
        {"127.0.0.8", "Adresu 127.0.0.8 nie ma na liście", "127.0.0.7\r\n127.0.0.9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        const size_t shown = skin.errorsShown.size();
        const size_t asked = skin.questionsAsked.size();
        // A yes is ready in every row, so a refused row is stopped by the check and not by the
        // answer. Assigning anew also drops a yes that the row before did not use.
        skin.answers = {true};
        skin.type(ComboBox3, c.typed);
        skin.click(Button15);
        if (*c.says) {
            ASSERT_EQ(skin.errorsShown.size(), shown + 1);
            EXPECT_TRUE(startsWith(skin.errorsShown.back(), c.says)) << skin.errorsShown.back();
            EXPECT_EQ(skin.questionsAsked.size(), asked);
        } else {
            ASSERT_EQ(skin.questionsAsked.size(), asked + 1);
            EXPECT_TRUE(startsWith(skin.questionsAsked.back(), "Usunąć 127.0.0.8 z listy"));
            EXPECT_EQ(skin.errorsShown.size(), shown);
        }
        EXPECT_EQ(readBytes("PelvanIPall.txt"), c.fileAfter);
    }
}

// "Pomoc" (F1) explains the tabs, the value codes, the states and the files by their names here;
// "O programie" gives the version.
TEST_F(OperatorMessagesTest, HelpAndAboutSayWhatTheOperatorReads) {
    // The file names in the help follow the executable: Brama.exe gives Brama.txt and
    // BramaIPall.txt, while ConfigModBusSlave.txt stays the same. The name has to be cut out of a
    // path with backslashes, whatever the platform's own separator.
    FakeWindow w("C:\\Program Files\\Pelvan\\Brama.exe");
    test::FakeSkin& skin = w.skin;
    skin.click(ButtonHelp);
    skin.click(ButtonAbout);
    ASSERT_EQ(skin.informationShown.size(), 2u);
    const std::string& help = skin.informationShown[0];
    // The fake skin joins title and text with a line break, so this checks the whole title. It
    // stays Pelvan even when the executable has another name.
    EXPECT_TRUE(startsWith(help, "Pelvan: pomoc\n")) << help;
    for (const char* said :
         {"„Serwis..”", "„ZT48K TCP/IP”", "„MOD.BUS TCP/IP”", "„Pomiary”", "-1000, „—”", "„< zakres”",
          "„> zakres”", "„brak danych”", "„Wiek [s]”", "„odpowiada”", "„błąd”", "„nieodpytany”",
          "BramaIPall.txt", "Brama.txt", "ConfigModBusSlave.txt"})
        EXPECT_NE(help.find(said), std::string::npos) << said;
    EXPECT_TRUE(startsWith(skin.informationShown[1], "O programie\nPelvan, wersja 1."))
        << skin.informationShown[1];
}

TEST_F(OperatorMessagesTest, ComponentErrorsAreLedByAPolishSentenceNamingWhatFailed) {
    // Occupies a port for the first case below. It must outlive that case, since the port is in
    // use only as long as this window's server holds it.
    FakeWindow first;
    first.skin.type(Edit4, "0");
    // Port 0 lets the system choose a free port, so the test depends on no fixed number; the real
    // one is read from the server afterwards.
    ASSERT_TRUE(first.form.Button11Click());
    const std::string busy = std::to_string(first.form.gateway().server().port());

    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    // The actions run in order on the one window `w`, so what one types stays for the next.
    // `whole` is false where the message ends in text that is not compared, such as the
    // component's own reason.
    const struct {
        const char* what;
        std::function<void()> act;
        std::string expected;  // the whole message, or its start when it ends with the component's text
        bool whole;
    } cases[] = {
        {"port in use",
         [&] {
             skin.type(Edit4, busy);
             skin.click(Button11);
         },
         "Nie można uruchomić serwera Modbus na porcie " + busy +
             ": Could not bind socket. Address and port are already in use.",
         true},
        {"port not a number",
         [&] {
             skin.type(Edit4, "abc");
             skin.click(Button11);
         },
         "Nie można uruchomić serwera Modbus: „Port: (serwer Modbus)”: „abc” nie jest liczbą całkowitą. "
         "Wpisz numer portu od 1 do 65 535. 'abc' is not a valid integer value",
         true},
        {"log into a missing folder",
         [&] {
             // Only the folder is missing. The path is typed as relative, but the message must
             // give it in full.
             skin.type(Edit1, "no-such-dir/x.txt");
             skin.click(Button12);
         },
         "Nie można zapisać historii do pliku „" + here("no-such-dir/x.txt") + "”: Cannot create file ",
         false},
        {"a list file gone",
         [&] {
             // The file was there when the window was built. Removing it now shows that choosing
             // the view reads the file again.
             fs::remove("adresListIPall.txt");
             skin.choose(ComboBox4, kViewDefaultAddressList);
         },
         "Nie można odczytać pliku „" + here("adresListIPall.txt") + "”: Cannot open file ", false},
        {"parameters not written",
         [&] {
             fs::create_directory("Pelvan.txt.tmp");  // the atomic write cannot create its temporary file
             // Replaces the "abc" left by an earlier case. With that still in the field, closing
             // would first ask about it, get no, and never reach the write that should fail.
             skin.type(Edit4, "3000");
             skin.close();
             // Clears the obstacle again, so that it does not outlast this case.
             fs::remove("Pelvan.txt.tmp");
         },
         "Nie można zapisać ustawień do pliku „" + here("Pelvan.txt") + "”: Cannot create file \"" +
             here("Pelvan.txt") +
             "\". to jest folder. Sprawdź, czy folder pozwala na zapis i czy jest miejsce na dysku.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each action, so a second box for the same failure would be noticed.
        const size_t shown = skin.errorsShown.size();
        c.act();
        ASSERT_EQ(skin.errorsShown.size(), shown + 1);
        const std::string& message = skin.errorsShown.back();
        if (c.whole)
            EXPECT_EQ(message, c.expected);
        else
            EXPECT_TRUE(startsWith(message, c.expected)) << message;
    }
}

TEST_F(OperatorMessagesTest, ALogSaveSaysWhereItWentAndAMissingCalibrationIsNoError) {
    FakeWindow w;
    test::FakeSkin& skin = w.skin;
    skin.click(Button4);
    // Goes straight into the gateway's log, past the window, so Memo1 is still expected to hold
    // one line at the end: the confirmation.
    w.form.gateway().log().append("linia 1");
    skin.type(Edit1, "moj.log");
    skin.click(Button12);
    const std::string said = "Historię zapisano do pliku „" + here("moj.log") + "”.";
    // The file holds only what was logged before the save; the confirmation itself is not in it.
    EXPECT_EQ(readBytes("moj.log"), "linia 1\r\n");
    EXPECT_TRUE(startsWith(status(skin), said)) << status(skin);
    ASSERT_EQ(skin[Memo1].lines.size(), 1u);
    // Something precedes the sentence in the memo, so only the end of the line is compared.
    EXPECT_TRUE(skin[Memo1].lines[0].ends_with(" " + said)) << skin[Memo1].lines[0];

    // A missing calibration file is a normal state: the view says that the default is used, and no
    // box appears.
    skin.choose(ComboBox4, kViewSlaveConfiguration);
    EXPECT_EQ(skin[Memo2].lines,
              std::vector<std::string>{"brak pliku ConfigModBusSlave.txt (kalibracja domyślna)"});
    EXPECT_TRUE(skin.errorsShown.empty());
    fs::create_directory("ConfigModBusSlave.txt");  // there, but not a file: its full path is named
    skin.choose(ComboBox4, kViewSlaveConfiguration);
    ASSERT_EQ(skin.errorsShown.size(), 1u);
    EXPECT_TRUE(
        startsWith(skin.errorsShown[0], "Nie można odczytać pliku „" + here("ConfigModBusSlave.txt") + "”: "))
        << skin.errorsShown[0];
}
