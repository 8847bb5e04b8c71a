// The Qt skin on the offscreen platform: the widgets built from the window definition, the events
// they pass to the form, the close, the colours, and a window that stays alive while the
// acquisition cycle waits. The window's rules themselves are tested in tests/form.
#include "qt/qt_window.h"

#include "gateway/folder_claim.h"
#include "qt/activation_channel.h"

#include "support/controller_scripts.h"
#include "support/loopback_peer.h"
#include "support/parameters_text.h"
#include "support/scratch_directory.h"
#include "support/test_socket.h"
#include "support/test_watchdog.h"
#include "support/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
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
#include <thread>

namespace fs = std::filesystem;
using namespace pelvan;
using test::readBytes;
using enum Control;

namespace {

// Each test runs in a fresh working directory, as the gateway does in its own.
class QtWindowTest : public ::testing::Test {
protected:
    test::ScratchDirectory dir_{"qt-window"};
    test::CurrentDirectory inDir_{dir_.path()};
};

// Runs the window's events until `done` holds (or the patience has passed).
bool runEventsUntil(const std::function<bool()>& done) {
    return test::waitFor([&] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    });
}

QColor textColour(QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// The files of a gateway that polls a controller refusing every connection on `port`.
void prepareRefusedPlant(uint16_t port) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.93\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << test::parametersText({.controllerPort = std::to_string(port),
                                 .readDelay = "3000",
                                 .modbusPort = "0",
                                 .address = "127.0.0.93"});
}

// The auto-start taken to the tick that hides the window and polls. `whilePolling` runs every
// 20 ms inside the cycle until it returns true; STOP then ends the cycle if nothing else has.
void runUnattended(QtWindow& window, const std::function<bool()>& whilePolling) {
    TForm4& form = window.form();
    form.Timer2Timer();  // activates the server
    test::RawClient scada(form.gateway().server().port());
    ASSERT_TRUE(test::waitFor([&] { return form.gateway().flags().anyClientConnected(); }));
    form.Timer2Timer();  // sees the client
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!form.gateway().cycle().running()) return;
        if (!whilePolling() && std::chrono::steady_clock::now() < deadline) return;
        watcher.stop();
        window.widget<QCheckBox>(CheckBox1)->setChecked(true);
    });
    watcher.start(20);
    form.Timer2Timer();  // hides the window and polls until STOP
}

}  // namespace

TEST_F(QtWindowTest, TheWidgetsAreTheDefinitionsAndPassTheirEventsToTheForm) {
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.2\r\n127.0.0.3\r\n";
    {
        QtWindow window("Pelvan");
        window.show();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvo Pelvan.1"));
        EXPECT_EQ(window.font().family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(window.font().pointSize(), 8);
        EXPECT_EQ(window.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)}) << "the program's own";
        EXPECT_EQ(window.size(), QSize(350, 197));
        for (const ControlDef& control : kControls) {
            QWidget* widget = window.widget<QWidget>(control.id);
            EXPECT_EQ(widget->objectName().toStdString(), control.name);
            if (control.kind == ControlKind::Panel) {
                EXPECT_EQ(widget->height(), control.place.height) << control.name;
            } else if (control.place.width > 0 && !control.fitItems) {
                EXPECT_EQ(widget->geometry(),
                          QRect(control.place.x, control.place.y, control.place.width, control.place.height))
                    << control.name;
            }
        }
        EXPECT_TRUE(window.widget<QPushButton>(Button4)->isVisible());
        for (Control hidden : {Memo1, CheckBox2, CheckBox3, Button5, SaveParameters, Edit2})
            EXPECT_FALSE(window.widget<QWidget>(hidden)->isVisible()) << definition(hidden).name;
        EXPECT_FALSE(window.pageControl()->isTabVisible(1));
        EXPECT_FALSE(window.pageControl()->isTabVisible(2));
        EXPECT_EQ(window.pageControl()->tabText(1), QStringLiteral("ZT48K TCP/IP"));

        // Captions, fonts and colours as defined.
        auto* label5 = window.widget<QLabel>(Label5);
        EXPECT_EQ(label5->text(), QStringLiteral("VQ_MUX TCP/IP"));
        EXPECT_TRUE(label5->font().bold());
        EXPECT_EQ(label5->font().pointSize(), 9);
        EXPECT_EQ(textColour(label5), QColor(Qt::red));
        EXPECT_EQ(textColour(window.widget<QCheckBox>(CheckBox1)), QColor(0x00, 0x66, 0xCC));
        EXPECT_EQ(window.widget<QCheckBox>(CheckBox1)->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(window.widget<QPushButton>(Button12)->toolTip(),
                  QStringLiteral("Zapisz poniższe okno do pliku.."));
        EXPECT_TRUE(window.widget<QCheckBox>(CheckBox5)->isChecked());
        EXPECT_EQ(window.widget<QLineEdit>(Edit7)->alignment(), Qt::AlignCenter);
        EXPECT_EQ(window.widget<QLineEdit>(Edit3)->text(), QStringLiteral("START"));
        auto* views = window.widget<QComboBox>(ComboBox4);
        EXPECT_EQ(views->count(), 9);
        EXPECT_EQ(views->currentIndex(), -1);
        EXPECT_EQ(views->placeholderText(), QStringLiteral("Wyświetl."));
        EXPECT_LE(views->geometry().right(), 851 - 12);

        // The fields show the settings; the addresses are ComboBox3's items.
        EXPECT_EQ(window.widget<QLineEdit>(Edit9)->text(), QStringLiteral("100"));
        auto* addresses = window.widget<QComboBox>(ComboBox3);
        EXPECT_EQ(addresses->currentText(), QStringLiteral("192.168.0.210"));
        EXPECT_EQ(addresses->count(), 2);

        // A click and a typed text reach the form.
        window.widget<QPushButton>(Button4)->click();
        EXPECT_EQ(window.size(), QSize(860, 582));
        EXPECT_FALSE(window.widget<QPushButton>(Button4)->isEnabled());
        EXPECT_TRUE(window.widget<QPlainTextEdit>(Memo1)->isVisible());
        EXPECT_TRUE(window.pageControl()->isTabVisible(1));
        window.widget<QLineEdit>(Edit9)->setText(QStringLiteral("250"));
        EXPECT_TRUE(window.close());
    }
    EXPECT_EQ(readBytes("Pelvan.txt"), "3999\r\n250\r\n2000\r\n5000\r\n3000\r\n192.168.0.210\r\n0\r\n");
}

TEST_F(QtWindowTest, UnreadableAddressListKeepsTheDefinitionsSizeAndTabs) {
    QtWindow window("Pelvan");
    window.show();
    EXPECT_EQ(window.size(), QSize(851, 561));
    EXPECT_TRUE(window.pageControl()->isTabVisible(1));
    EXPECT_TRUE(window.pageControl()->isTabVisible(2));
    EXPECT_TRUE(window.timer(Timer::Timer2)->isActive());
}

TEST_F(QtWindowTest, ComboBoxesMemosAndTheCloseWorkThroughTheWidgets) {
    std::ofstream("adresListIPall.txt") << "127.0.0.9\n127.0.0.10\n";
    QtWindow window("Pelvan");
    window.show();
    window.form().Button4Click();

    // "+" and "-" on the widget: the field's text, the entry chosen in the list, a typed-over choice.
    auto* addresses = window.widget<QComboBox>(ComboBox3);
    addresses->setEditText(QStringLiteral("127.0.0.3"));
    window.widget<QPushButton>(Button14)->click();
    ASSERT_EQ(addresses->count(), 3);
    EXPECT_EQ(addresses->itemText(0), QStringLiteral("127.0.0.10"));
    EXPECT_EQ(addresses->currentText(), QStringLiteral("127.0.0.3"));
    // "-" asks first; where no one can see the window the answer is no.
    auto* status = window.widget<QLabel>(LabelStatus);
    addresses->setCurrentIndex(2);
    window.widget<QPushButton>(Button15)->click();
    EXPECT_EQ(addresses->count(), 3);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Nie usunięto 127.0.0.9 z listy adresów.")))
        << status->text().toStdString();
    addresses->setCurrentIndex(0);
    addresses->setEditText(QStringLiteral("127.0.0.77"));
    window.widget<QPushButton>(Button15)->click();
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Adresu 127.0.0.77 nie ma na liście adresów")))
        << status->text().toStdString();
    EXPECT_EQ(addresses->count(), 3);
    EXPECT_EQ(window.form().gateway().settings().address, "127.0.0.77");

    // A chosen view fills Memo2; the log's lines reach Memo1 in one go, the newest in view.
    window.widget<QComboBox>(ComboBox4)->setCurrentIndex(2);
    EXPECT_EQ(window.widget<QPlainTextEdit>(Memo2)->toPlainText(),
              QStringLiteral("127.0.0.10\n127.0.0.3\n127.0.0.9"));
    EXPECT_EQ(window.widget<QComboBox>(ComboBox4)->toolTip(), QStringLiteral("Aktywne adresy IP."));
    auto* memo1 = window.widget<QPlainTextEdit>(Memo1);
    for (int i = 0; i < 100; ++i) window.form().gateway().log().append("linia " + std::to_string(i));
    window.form().refreshLog();
    window.form().gateway().log().append("ostatnia");
    window.form().refreshLog();
    EXPECT_EQ(memo1->blockCount(), 101);
    EXPECT_TRUE(memo1->toPlainText().startsWith(QStringLiteral("linia 0\nlinia 1\n")));
    EXPECT_TRUE(memo1->toPlainText().endsWith(QStringLiteral("linia 99\nostatnia")));

    // A close whose save fails keeps the window open; a later one closes it.
    fs::create_directory("Pelvan.txt.tmp");
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    fs::remove("Pelvan.txt.tmp");
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(QtWindowTest, TheWindowAnswersWithinATenthOfASecondWhileAControllerIsSilent) {
    std::atomic<int> requests{0};
    test::LoopbackPeer silent("127.0.0.81", test::answering("", &requests));  // reads requests, never answers
    std::ofstream("adresListIPall.txt", std::ios::binary) << "127.0.0.81\r\n";
    std::ofstream("Pelvan.txt", std::ios::binary)
        << test::parametersText({.controllerPort = std::to_string(silent.port()),
                                 .readDelay = "3000",
                                 .modbusPort = "0",
                                 .address = "127.0.0.81"});
    QtWindow window("Pelvan");
    window.form().Button4Click();
    auto* stop = window.widget<QCheckBox>(CheckBox1);

    using Clock = std::chrono::steady_clock;
    std::vector<int64_t> latencyMs;
    // From another thread, as a click would come: zero-length timers posted to the window
    // while the cycle waits for the silent controller's reply; then STOP.
    std::thread clicks([&] {
        EXPECT_TRUE(test::waitFor([&] { return requests != 0; }));
        for (int i = 0; i < 10; ++i) {
            const auto sent = Clock::now();
            QTimer::singleShot(0, &window, [&latencyMs, sent] {
                latencyMs.push_back(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        QTimer::singleShot(0, &window, [stop] { stop->setChecked(true); });
    });
    // The cycle runs inside this handler until STOP.
    QTimer::singleShot(0, &window, [&window] { window.widget<QPushButton>(Button5)->click(); });
    EXPECT_TRUE(
        runEventsUntil([&] { return stop->isChecked() && !window.form().gateway().cycle().running(); }));
    clicks.join();

    ASSERT_EQ(latencyMs.size(), 10u);
    EXPECT_LT(*std::max_element(latencyMs.begin(), latencyMs.end()), 100);
    EXPECT_EQ(textColour(stop), QColor(Qt::black));  // STOP's text once the cycle has ended
}

TEST_F(QtWindowTest, Label12AndTheStatusLineFollowTheModbusClients) {
    std::ofstream("adresListIPall.txt") << "127.0.0.2\n";
    QtWindow window("Pelvan");
    window.show();
    window.form().Button4Click();  // service mode: no auto-start
    window.widget<QLineEdit>(Edit4)->setText(QStringLiteral("0"));
    window.widget<QPushButton>(Button11)->click();
    ASSERT_TRUE(window.form().gateway().server().active());
    const uint16_t port = window.form().gateway().server().port();
    auto* label12 = window.widget<QLabel>(Label12);
    auto* status = window.widget<QLabel>(LabelStatus);
    const QColor green(0x00, 0x80, 0x00);
    ASSERT_TRUE(runEventsUntil([&] { return textColour(label12) == QColor(Qt::red); }));

    auto client = std::make_unique<test::RawClient>(port);
    ASSERT_TRUE(client->connected());
    EXPECT_TRUE(runEventsUntil([&] { return textColour(label12) == green; }));
    const QString serving =
        QStringLiteral("Serwer Modbus: port %1, klienci: 1. Odpytywanie zatrzymane.").arg(port);
    // The port 0 typed above is not valid for an operator: its reason leads the status line.
    EXPECT_TRUE(runEventsUntil([&] { return status->text().endsWith(serving); }))
        << status->text().toStdString();
    client.reset();
    EXPECT_TRUE(runEventsUntil([&] { return textColour(label12) == QColor(Qt::red); }));
    window.widget<QPushButton>(Button3)->click();
    EXPECT_FALSE(window.form().gateway().server().active());
}

// A second start in the folder asks through the channel: the hidden window comes back in the
// service view while polling goes on.
TEST_F(QtWindowTest, ASecondStartBringsTheHiddenRunBackInTheServiceView) {
    test::RefusingAddress refused("127.0.0.93");
    prepareRefusedPlant(refused.port());
    QtWindow window("Pelvan");
    window.show();
    const std::string channel = activationChannelName(dir_.path().string());
    ASSERT_TRUE(listenForActivation(&window, channel, [&window] { window.form().showWindowOnRequest(); }));
    std::atomic<bool> taken{false};
    std::thread secondStart;
    bool hidden = false;
    bool shownWhilePolling = false;
    runUnattended(window, [&] {
        if (!secondStart.joinable()) {
            hidden = !window.isVisible();
            // From another thread, as another process asks: this thread answers it.
            secondStart = std::thread([&] { taken = askToShowWindow(channel); });
            return false;
        }
        shownWhilePolling = window.isVisible() && window.width() == kServiceWidth && taken;
        return shownWhilePolling;
    });
    secondStart.join();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(shownWhilePolling);
    EXPECT_FALSE(window.widget<QPushButton>(Button4)->isEnabled()) << "the service mode";
    EXPECT_FALSE(askToShowWindow(activationChannelName((dir_.path() / "elsewhere").string())))
        << "no gateway listens for another folder";
}

// A second start (or "Pokaż okno") restores a minimised window; minimised while the unattended
// run polls, the window goes behind the icon instead, and "Ukryj" does the same.
TEST_F(QtWindowTest, AMinimisedWindowComesBackAndTheUnattendedOneGoesBehindTheIcon) {
    test::RefusingAddress refused("127.0.0.95");
    prepareRefusedPlant(refused.port());
    {
        QtWindow window("Pelvan");
        window.show();
        window.form().Button4Click();
        window.showMinimized();
        QApplication::processEvents();
        EXPECT_TRUE(window.isMinimized());
        EXPECT_TRUE(window.isVisible()) << "no unattended run: a minimised window stays minimised";
        window.form().showWindowOnRequest();
        EXPECT_FALSE(window.isMinimized());
        EXPECT_TRUE(window.isVisible());
    }
    QtWindow window("Pelvan");
    window.show();
    std::vector<std::string> seen;  // after each step: shown, minimised, "Ukryj" shown
    const auto look = [&] {
        seen.push_back(std::string(window.isVisible() ? "shown" : "-") +
                       (window.isMinimized() ? " minimised" : " -") +
                       (window.widget<QPushButton>(ButtonHide)->isVisible() ? " Ukryj" : " -"));
    };
    int step = 0;
    runUnattended(window, [&] {
        switch (step++) {
            case 0: window.form().showWindowOnRequest(); break;
            case 1:
                look();
                window.showMinimized();
                break;
            case 2:
                look();
                window.form().showWindowOnRequest();
                break;
            case 3:
                look();
                window.widget<QPushButton>(ButtonHide)->click();
                break;
            case 4: look(); return true;
        }
        return false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"shown - Ukryj", "- minimised -", "shown - Ukryj", "- - -"}));
}

// Where the desktop has a notification area: the icon stands in for the hidden window; its
// "Pokaż okno" brings the window back and hides the icon, its "Zakończ" ends in order.
TEST_F(QtWindowTest, TheIconStandsInForTheHiddenWindow) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no notification area on this display (offscreen platform, or no tray running)";
    test::RefusingAddress refused("127.0.0.93");
    prepareRefusedPlant(refused.port());
    QtWindow window("Pelvan");
    window.show();
    bool iconWhileHidden = false;
    bool windowBackIconGone = false;
    runUnattended(window, [&] {
        QSystemTrayIcon* icon = window.trayIcon();
        if (!window.isVisible()) {
            iconWhileHidden = icon && icon->isVisible();
            if (!iconWhileHidden) return true;
            icon->contextMenu()->actions().at(0)->trigger();  // "Pokaż okno"
            return false;
        }
        windowBackIconGone = window.width() == kServiceWidth && !icon->isVisible();
        icon->contextMenu()->actions().at(1)->trigger();  // "Zakończ"
        return true;
    });
    EXPECT_TRUE(iconWhileHidden);
    EXPECT_TRUE(windowBackIconGone);
    EXPECT_FALSE(window.form().gateway().cycle().running());
    EXPECT_FALSE(window.isVisible()) << "the ordered end closes the window";
    EXPECT_TRUE(fs::exists("Pelvan.txt"));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    pelvan::test::watchEveryTest();
    // Offscreen unless a platform is given: QT_QPA_PLATFORM=xcb on a display with a tray runs the
    // icon's test too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
