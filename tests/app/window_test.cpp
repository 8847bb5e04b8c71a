/*
 * Drives the real window on Qt's offscreen platform, by its handlers and public widgets, against
 * files in a scratch directory and controllers on loopback. Tests put their input files in place
 * before they construct the form, which reads them. The polling cycle runs inside Button5Click and
 * returns only after STOP, CheckBox1, has been checked. Tests of a running cycle therefore queue
 * their timers first, then process events until the box is checked and the cycle no longer runs.
 */
#include "acquisition/acquisition_cycle.h"
#include "support/controller_scripts.h"
#include "support/loopback_peer.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"
#include "app/tform4.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace pelvan;

namespace {

using test::readBytes;

// Each test runs in a fresh working directory, as the gateway does in its own.
class WindowTest : public ::testing::Test {
protected:
    // The order of these two members matters: the directory must exist before inDir_ enters it,
    // and members are destroyed in reverse, so inDir_ is gone before dir_.
    test::ScratchDirectory dir_{"window"};
    test::CurrentDirectory inDir_{dir_.path()};
};

}  // namespace

TEST_F(WindowTest, FirstRunOpensCompactWithDefaultsAndCloseWritesParameters) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n127.0.0.3\r\n";
    {
        TForm4 form("/opt/pelvan/Pelvan");
        form.show();
        EXPECT_EQ(form.width(), 350);
        EXPECT_EQ(form.height(), form.Panel5->height() + 60);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Orvo Pelvan.1"));
        EXPECT_TRUE(form.Button4->isVisible());
        // The casts give the list one element type; a braced list of different widget pointers
        // would not compile in this loop.
        for (QWidget* hidden : {static_cast<QWidget*>(form.Memo1), static_cast<QWidget*>(form.CheckBox2),
                                static_cast<QWidget*>(form.CheckBox3), static_cast<QWidget*>(form.Button5),
                                static_cast<QWidget*>(form.SaveParameters)})
            EXPECT_FALSE(hidden->isVisible());
        EXPECT_TRUE(form.PageControl1->isTabVisible(0));
        EXPECT_FALSE(form.PageControl1->isTabVisible(1));
        EXPECT_FALSE(form.PageControl1->isTabVisible(2));

        EXPECT_EQ(form.Edit7->text(), "3999");
        EXPECT_EQ(form.Edit9->text(), "100");
        EXPECT_EQ(form.Edit10->text(), "2000");
        EXPECT_EQ(form.Edit11->text(), "5000");
        EXPECT_EQ(form.Edit4->text(), "3000");
        EXPECT_EQ(form.ComboBox3->currentText(), "192.168.0.210");
        EXPECT_FALSE(form.CheckBox6->isChecked());
        EXPECT_TRUE(form.CheckBox5->isChecked());
        EXPECT_EQ(form.ComboBox3->count(), 2);
        EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.2\r\n127.0.0.3\r\n");
        // Starting writes the address list only; the parameters reach the disk when the window
        // closes.
        EXPECT_FALSE(fs::exists("Pelvan.txt"));

        // Only this field changes, so only the second line of Pelvan.txt differs from the defaults
        // below. The first six lines follow the order Edit7, Edit9, Edit10, Edit11, Edit4,
        // ComboBox3.
        form.Edit9->setText("250");
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n250\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
}

// With no address list file the window does not shrink to its compact form (851 wide here, 350 in
// the test above), the other tabs stay visible and the auto-start does not begin.
TEST_F(WindowTest, UnreadableAddressListKeepsTheDefinitionsSizeAndTabs) {
    TForm4 form("Pelvan");
    form.show();
    EXPECT_EQ(form.width(), 851);
    EXPECT_EQ(form.height(), 561);
    EXPECT_TRUE(form.PageControl1->isTabVisible(1));
    EXPECT_TRUE(form.PageControl1->isTabVisible(2));
    EXPECT_EQ(form.gateway().autoStart().step, AutoStartStep::NotBegun);
    EXPECT_EQ(form.gateway().autoStart().checks, 0);
    EXPECT_FALSE(fs::exists("PelvanIPall.txt"));
}

TEST_F(WindowTest, ServiceModeShowsEverythingOnce) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    TForm4 form("Pelvan");
    form.show();
    form.Button4Click();
    EXPECT_EQ(form.width(), 860);
    EXPECT_EQ(form.height(), form.Panel5->height() + 445);
    EXPECT_FALSE(form.Button4->isEnabled());
    EXPECT_FALSE(form.Timer2->isActive());  // pressed before the first tick: no auto-start at all
    EXPECT_FALSE(form.gateway().server().active());
    for (QWidget* shown : {static_cast<QWidget*>(form.Memo1), static_cast<QWidget*>(form.CheckBox2),
                           static_cast<QWidget*>(form.CheckBox3), static_cast<QWidget*>(form.CheckBox1),
                           static_cast<QWidget*>(form.Button5), static_cast<QWidget*>(form.CheckBox4),
                           static_cast<QWidget*>(form.CheckBox5), static_cast<QWidget*>(form.Button12),
                           static_cast<QWidget*>(form.Edit1)})
        EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(form.SaveParameters->isVisible());
    EXPECT_TRUE(form.PageControl1->isTabVisible(1));
    EXPECT_TRUE(form.PageControl1->isTabVisible(2));
    // An automatic log name starts with "slave" and has 23 characters; the save below uses that
    // length to tell it from a typed name.
    EXPECT_TRUE(form.Edit1->text().startsWith("slave"));
    EXPECT_EQ(form.Edit1->text().size(), 23);
}

TEST_F(WindowTest, SavingTheLogNamesFilesAndKeepsTheLogOnFailure) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    TForm4 form("Pelvan");
    form.gateway().log().append("linia 1");

    // An automatic name: written, cleared, a fresh automatic name put back.
    form.Button12Click();
    const std::string first = form.Edit1->text().toStdString();
    ASSERT_EQ(first.size(), 23u);
    EXPECT_TRUE(form.gateway().log().snapshot().empty());
    bool found = false;
    // The name used for the save was never read, and Edit1 already holds the next one, so the file
    // has to be found by its prefix in the scratch directory.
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
    form.gateway().log().append("linia 2");
    form.Edit1->setText("moj.log");
    form.Button12Click();
    EXPECT_EQ(form.Edit1->text(), "moj.log");
    EXPECT_EQ(readBytes("moj.log"), "linia 2\r\n");
    // Nineteen letters and ".txt" make 23 characters, so this name counts as automatic and is
    // replaced after the save. The file is created although the save before has left the log
    // empty.
    form.Edit1->setText("abcdefghijklmnopqrs.txt");
    form.Button12Click();
    EXPECT_NE(form.Edit1->text(), "abcdefghijklmnopqrs.txt");
    EXPECT_TRUE(fs::exists("abcdefghijklmnopqrs.txt"));

    // A failed write keeps the log and the name; the error joins the log with its time.
    form.gateway().log().append("linia 3");
    // The missing directory makes the write fail whatever rights the user running the tests has.
    form.Edit1->setText("no-such-dir/x.txt");
    form.Button12Click();
    EXPECT_EQ(form.Edit1->text(), "no-such-dir/x.txt");
    const std::vector<std::string> kept = form.gateway().log().snapshot();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "linia 3");
    // The pattern asks for a time to the millisecond and the file name; the rest is left open, as
    // the text of a system error may differ.
    EXPECT_TRUE(std::regex_match(kept[1], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d Cannot create file "no-such-dir/x\.txt"\..*)")))
        << kept[1];
    form.refreshLog();
    EXPECT_EQ(form.Memo1->toPlainText().split('\n').first(), "linia 3");
}

TEST_F(WindowTest, AddressButtonsWriteTheListSorted) {
    std::ofstream("adresListIPall.txt") << "127.0.0.9\n127.0.0.10\n";
    {
        TForm4 form("Pelvan");
        form.ComboBox3->setEditText("127.0.0.3");
        form.Button6Click();
        EXPECT_EQ(form.ComboBox3->count(), 3);
        EXPECT_EQ(form.ComboBox3->itemText(0), "127.0.0.10");
        EXPECT_EQ(form.ComboBox3->currentText(), "127.0.0.3");
        // The list is now .10, .3, .9, so index 2 is the .9 address. Removing it leaves two
        // entries, and the field moves to the last of them.
        form.ComboBox3->setCurrentIndex(2);
        form.Button7Click();
        EXPECT_EQ(form.ComboBox3->count(), 2);
        // The removed address leaves the field too: the entry now in its place shows.
        EXPECT_EQ(form.ComboBox3->currentText(), "127.0.0.3");
        form.ComboBox3->setCurrentIndex(0);
        form.Button7Click();
        form.Button7Click();
        EXPECT_EQ(form.ComboBox3->count(), 0);
        EXPECT_EQ(form.ComboBox3->currentText(), "");
        // Adding to an emptied list must work too. The addresses are entered as .3, then .10, so
        // the file written at the close shows that they were sorted rather than appended.
        form.ComboBox3->setEditText("127.0.0.3");
        form.Button6Click();
        form.ComboBox3->setEditText("127.0.0.10");
        form.Button6Click();
        form.close();
    }
    EXPECT_EQ(readBytes("PelvanIPall.txt"), "127.0.0.10\r\n127.0.0.3\r\n");
    TForm4 again("Pelvan");
    EXPECT_EQ(again.ComboBox3->itemText(0), "127.0.0.10");
    EXPECT_EQ(again.ComboBox3->currentText(), "127.0.0.10");  // from the saved parameters
}

TEST_F(WindowTest, DiagnosticViewsRenderIntoMemo2) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n127.0.0.3\n";
    TForm4 form("Pelvan");
    form.Button4Click();
    // A lambda, so that each check reads Memo2 afresh after the step before it.
    const auto lines = [&] { return form.Memo2->toPlainText().split('\n'); };

    form.Button10Click();  // "Powtórz" before any choice
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Brak danych. Wybierz opcję..")});

    // Choosing an entry renders its view at once, with no button pressed. This one has 128 rows
    // and begins with slave 0; the size is asserted first because the next line takes a row by
    // index.
    form.ComboBox4->setCurrentIndex(6);
    ASSERT_EQ(lines().size(), 128);
    EXPECT_TRUE(lines()[0].startsWith("SLAVE nr0 -100 "));

    form.ComboBox4->setCurrentIndex(2);
    EXPECT_EQ(lines(), (QStringList{"127.0.0.2", "127.0.0.3"}));

    form.ComboBox4->setCurrentIndex(4);  // no slave configuration file here: the error is reported
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Brak danych. Wybierz opcję..")});
}

TEST_F(WindowTest, FailedParametersSaveKeepsTheWindowOpen) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    TForm4 form("Pelvan");
    form.show();
    // A directory under the temporary file's name blocks the write until it is removed, so the
    // same window can be tested with a failing save and then with a working one.
    fs::create_directory("Pelvan.txt.tmp");  // the atomic write cannot create its temporary file
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    fs::remove("Pelvan.txt.tmp");
    EXPECT_TRUE(form.close());  // a later close tries again
    EXPECT_TRUE(fs::exists("Pelvan.txt"));
}

// A controller that accepts the connection and reads the request but never answers.
class SilentController {
public:
    explicit SilentController(const std::string& address)
        : peer_(address, [this](int fd) {
              // The count rises once the end of a request has been read, so a test that waits for
              // it knows that the cycle is now waiting for a reply. The connection is then held
              // open until the client closes it.
              if (!test::readUntil(fd, "START\r\n\r\n").empty()) ++requests;
              test::waitForClose(fd);
          }) {}
    uint16_t port() const { return peer_.port(); }
    std::atomic<int> requests{0};

private:
    // Declared after `requests`, because the script uses the counter: it must exist before the
    // peer starts and outlive it.
    test::LoopbackPeer peer_;
};

// The working directory of a gateway that polls `address` on `port` with the given read delay.
void prepareFiles(const std::string& address, uint16_t port, const std::string& readDelay) {
    // Both files must be there before the form is constructed. The fourth line of Pelvan.txt is
    // the read delay. The fifth is the port of the Modbus server, where 0 lets the system choose a
    // free one, so tests do not collide.
    std::ofstream("adresListIPall.txt", std::ios::binary) << address << "\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << port << "\r\n100\r\n2000\r\n" << readDelay << "\r\n0\r\n" << address << "\r\n0\r\n";
}

// Runs the window's events until `done` holds (or the patience has passed).
bool runEventsUntil(const std::function<bool()>& done) {
    // `done` is tested only between two calls of processEvents. If a handler started there runs
    // the cycle, the call does not return before STOP, and the patience cannot end it. Whoever
    // starts a cycle this way must also queue something that checks STOP.
    return test::waitFor([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    });
}

// Lets the window handle its events until Label12 shows `colour` (or the patience has passed).
bool label12Becomes(TForm4& form, const QColor& colour) {
    return runEventsUntil([&] { return form.Label12->palette().color(QPalette::WindowText) == colour; });
}

TEST_F(WindowTest, TheWindowAnswersWithinATenthOfASecondWhileAControllerIsSilent) {
    SilentController silent("127.0.0.81");
    // The read delay of 3000 outlasts the clicks, which take ten times 150 ms, or 1.5 s, so they
    // fall into one wait for the silent controller.
    prepareFiles("127.0.0.81", silent.port(), "3000");
    TForm4 form("Pelvan");
    form.Button4Click();

    using Clock = std::chrono::steady_clock;
    // Filled by timer handlers in the window's thread and read there after the loop below, so it
    // needs no lock.
    std::vector<int64_t> latencyMs;
    // From another thread, as a click would come: zero-length timers posted to the window
    // while the cycle waits for the silent controller's reply; then STOP.
    std::thread clicks([&] {
        EXPECT_TRUE(test::waitFor([&] { return silent.requests != 0; }));
        for (int i = 0; i < 10; ++i) {
            const auto sent = Clock::now();
            // With the form as context the handler runs in the form's thread, not in this one.
            // `sent` is captured by value, so each click keeps its own start time.
            QTimer::singleShot(0, &form, [&latencyMs, sent] {
                latencyMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // STOP is posted in the same way, since widgets may be touched only from the window's
        // thread.
        QTimer::singleShot(0, &form, [&form] { form.CheckBox1->setChecked(true); });
    });
    // The cycle runs inside this handler until STOP.
    QTimer::singleShot(0, &form, [&form] { form.Button5Click(); });
    // The checked box alone is not enough: the cycle notices STOP later, and the form must not be
    // destroyed under it.
    EXPECT_TRUE(runEventsUntil([&] { return form.CheckBox1->isChecked() && !form.gateway().cycle().running(); }));
    clicks.join();

    // This must stop the test on a wrong count, as max_element of an empty vector gives an end
    // iterator that must not be dereferenced.
    ASSERT_EQ(latencyMs.size(), 10u);
    EXPECT_LT(*std::max_element(latencyMs.begin(), latencyMs.end()), 100);
}

TEST_F(WindowTest, ACloseWhoseSaveFailedStaysRefusedAfterAnEarlierCloseWaitedForTheCycle) {
    SilentController silent("127.0.0.82");
    prepareFiles("127.0.0.82", silent.port(), "300");
    TForm4 form("Pelvan");
    // Service mode switches the auto-start off, so the cycle begins with the timer below and not
    // at a moment of its own.
    form.Button4Click();
    form.show();
    // While the cycle runs (inside START's handler): a close that saves, then one whose save
    // fails, then STOP, after which the close that waited is tried again.
    bool firstClose = true;
    // Both flags start as true, the value that fails the checks, so the test cannot pass if the
    // timer never ran.
    bool secondClose = true;
    QTimer::singleShot(0, &form, [&] { form.Button5Click(); });
    QTimer::singleShot(200, &form, [&] {
        // The result is false although the save worked, because the window cannot close while the
        // cycle runs inside its handler.
        firstClose = form.close();  // saved; the program would end once the cycle has returned
        fs::create_directory("Pelvan.txt.tmp");  // from now on the save fails
        secondClose = form.close();
        form.CheckBox1->setChecked(true);
    });
    ASSERT_TRUE(runEventsUntil([&] { return form.CheckBox1->isChecked() && !form.gateway().cycle().running(); }));
    EXPECT_FALSE(firstClose);
    EXPECT_FALSE(secondClose);
    EXPECT_TRUE(form.isVisible()) << "the program must not end without its settings saved";

    fs::remove("Pelvan.txt.tmp");
    // With the cycle ended and the obstacle gone, a single close saves and is accepted, so the
    // earlier refusals leave nothing behind that blocks it.
    EXPECT_TRUE(form.close());
}

TEST_F(WindowTest, StartWhileConnectingByHandIsIgnored) {
    test::SilentAddress nobodyAccepts("127.0.0.83");  // the connect runs into its time-out
    prepareFiles("127.0.0.83", nobodyAccepts.port(), "300");
    TForm4 form("Pelvan");
    form.Button4Click();
    form.ComboBox3->setEditText("127.0.0.83");
    // The time-out has to outlast both timers: START comes at 200 ms and the look at the cycle at
    // 500 ms, well within the 1000 ms of the connect.
    form.gateway().client().ConnectTimeout = 1000;
    bool startPressed = false;
    bool cycleRan = false;
    QTimer::singleShot(200, &form, [&] {
        startPressed = true;
        form.Button5Click();  // "START" while "Połącz." waits
    });
    QTimer::singleShot(500, &form, [&] {  // a cycle started would be running now: stop it
        cycleRan = form.gateway().cycle().running();
        form.CheckBox1->setChecked(true);
    });
    // The timers above are queued first, because this call returns only when the connect has
    // ended.
    form.Button1Click();  // handles the window's events while it waits

    EXPECT_TRUE(startPressed) << "the window handled no events during the connect";
    EXPECT_FALSE(cycleRan);
    const auto lines = form.gateway().log().snapshot();
    // One line for the connect by hand; a cycle started meanwhile would have tried the same
    // address and could have logged a second.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error conneced"), 1);
}

TEST_F(WindowTest, Label12StaysGreenWhileAnyModbusClientIsConnected) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    TForm4 form("Pelvan");
    form.show();
    form.Button4Click();  // service mode: no auto-start
    // Port 0 makes the system choose, so the real port is asked from the server after the start.
    form.Edit4->setText("0");
    ASSERT_TRUE(form.Button11Click());
    const uint16_t port = form.gateway().server().port();
    // Spelt out, because Qt::green is the brighter 0, 255, 0 and would not compare equal.
    const QColor green(0x00, 0x80, 0x00);
    const QColor red(Qt::red);
    ASSERT_TRUE(label12Becomes(form, red));

    auto first = std::make_unique<test::RawClient>(port);
    auto second = std::make_unique<test::RawClient>(port);
    ASSERT_TRUE(first->connected() && second->connected());
    ASSERT_TRUE(label12Becomes(form, green));
    first.reset();  // a second client that comes and goes leaves the first one's green
    // That a colour does not change can be shown only by watching it for a while: for 500 ms the
    // events are processed and the label is checked after each round.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < settle) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(form.Label12->palette().color(QPalette::WindowText), green);
    }
    second.reset();
    EXPECT_TRUE(label12Becomes(form, red));
    form.Button3Click();
}

// A main of its own, because widgets need a QApplication before the first test runs. Tests
// register themselves during static initialization, so the one defined below this function runs
// too.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // This must come before the QApplication, which picks its platform while it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(WindowTest, StatusLineAndControllerStatusFollowARunningCycle) {
    test::LoopbackPeer answering("127.0.0.85", test::answering(test::reply(2, 4)));
    // It takes the port of the answering peer, since one controller port in Pelvan.txt serves both
    // addresses.
    test::RefusingAddress refused("127.0.0.86", answering.port());
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.85\r\n127.0.0.86\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << answering.port() << "\r\n100\r\n2000\r\n3000\r\n0\r\n127.0.0.85\r\n0\r\n";
    TForm4 form("Pelvan");
    const auto status = [&] { return form.LabelStatus->text().toStdString(); };
    const auto statusSays = [&](const std::string& pattern) {
        return runEventsUntil([&] { return std::regex_match(status(), std::regex(pattern)); });
    };
    EXPECT_TRUE(statusSays(R"(Serwer Modbus: start o \d\d:\d\d:\d\d\. Czekam na klienta Modbus\.)")) << status();

    // Service mode also stops the server that the auto-start had opened, so the status falls back
    // to inactive before Button11Click starts it again.
    form.Button4Click();
    EXPECT_TRUE(statusSays("Serwer Modbus: nieaktywny\\. Odpytywanie zatrzymane\\.")) << status();
    ASSERT_TRUE(form.Button11Click());
    test::RawClient client(form.gateway().server().port());
    ASSERT_TRUE(client.connected());
    const std::string port = std::to_string(form.gateway().server().port());
    EXPECT_TRUE(statusSays("Serwer Modbus: port " + port + ", klienci: 1\\. Odpytywanie zatrzymane\\.")) << status();

    // No log box is checked: the status comes from the gateway, not from the log. The cycle runs
    // inside Button5Click; a timer of the window watches it and checks STOP once the status
    // line shows a pass of both controllers, or the patience has passed.
    const std::regex polling("Serwer Modbus: port " + port +
                             R"(, klienci: 1\. Odpytywanie: przebieg [2-9]\d* \((\d+ ms|\d+,\d s)\), odpowiada 1 z 2 sterowników\.)");
    std::string seen;
    QStringList lines;
    QTimer watch;
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        seen = status();
        // Passing the deadline also leads to STOP, so a status that never matches makes the test
        // fail instead of leaving it in the cycle; `seen` then holds the last text for the
        // message.
        if (!std::regex_match(seen, polling) && std::chrono::steady_clock::now() < deadline) return;
        // The view is taken before STOP, so its lines describe both controllers while they are
        // being polled.
        form.ComboBox4->setCurrentIndex(kViewControllerStatus);
        lines = form.Memo2->toPlainText().split('\n');
        form.CheckBox1->setChecked(true);
        // No further tick may overwrite `seen` with the status of the stopped cycle.
        watch.stop();
    });
    watch.start(20);
    QTimer::singleShot(0, &form, [&form] { form.Button5Click(); });
    EXPECT_TRUE(runEventsUntil([&] { return form.CheckBox1->isChecked() && !form.gateway().cycle().running(); }));
    EXPECT_TRUE(std::regex_match(seen, polling)) << seen;
    // One line for each address of the list; the count is asserted because both lines are then
    // taken by index.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("127.0.0.85: odpowiada; ostatnia dobra odpowiedź ")) << lines[0].toStdString();
    // reply(2, 4) brings two records from slave 4 on, hence "4, 5".
    EXPECT_TRUE(lines[0].contains("slave'y: 4, 5; ostatni błąd: brak; następna tura z opóźnieniem aktywnego łączenia."))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("127.0.0.86: błąd; ostatnia dobra odpowiedź brak; tura ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("ostatni błąd: Error conneced; następna tura z opóźnieniem pierwszego łączenia, "
                                  "z opóźnieniem aktywnego łączenia najpóźniej o "))
        << lines[1].toStdString();
    // The client still counts after the cycle has ended: STOP halts the polling but not the Modbus
    // server.
    EXPECT_TRUE(statusSays("Serwer Modbus: port " + port + ", klienci: 1\\. Odpytywanie zatrzymane\\.")) << status();
}
