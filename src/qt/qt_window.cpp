/*
 * Joins TForm4 to the widgets in both directions. Skin calls from the form find their widget by
 * control id and change or read it; widget signals and timer ticks go back as Change, Click and
 * TimerTick. Some setters emit those signals too, so the form can be called again while its own
 * Skin call is still running. Closing and minimising also end in the form, which decides whether
 * the window closes.
 */
#include "qt/qt_window.h"

#include "qt/error_box.h"
#include "views/tone.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace pelvan {

namespace {

QString fromUtf8(const std::string& text) {
    // The explicit size keeps text after an embedded zero byte, which a bare pointer would cut
    // off.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QColor toQColor(Colour colour) {
    switch (colour) {
        case Colour::Red: return Qt::red;
        case Colour::Green: return QColor(0x00, 0x80, 0x00);
        case Colour::HotLight: return QColor(kHotLightBlue.r, kHotLightBlue.g, kHotLightBlue.b);
        case Colour::Black:
        case Colour::Default: break;
    }
    return Qt::black;
}

}  // namespace

QtWindow::QtWindow(const std::string& executablePath) {
    setWindowIcon(QIcon(QStringLiteral(":/pelvan.png")));
    // The order matters: passEvents connects widgets and timers that must already exist, and the
    // form comes last because it is handed this window as its skin.
    buildControls();
    passEvents();
    form_ = std::make_unique<TForm4>(executablePath, *this);
}

// The form goes first, while its skin is whole; widgets that report changes as they go find no form.
QtWindow::~QtWindow() { form_.reset(); }

void QtWindow::passEvents() {
    for (const ControlDef& control : kControls) {
        const Control id = control.id;
        QWidget* w = widgets_[static_cast<size_t>(id)];
        // The signals' own arguments are dropped: the form learns which control changed, not its
        // new value.
        const auto change = [this, id] {
            if (form_) form_->Change(id);
        };
        switch (control.kind) {
            case ControlKind::Button:
                connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, id] {
                    if (form_) form_->Click(id);
                });
                break;
            case ControlKind::CheckBox:
                // Unlike a button's clicked, toggled and textChanged also fire when code changes
                // the value, so setChecked and setText reach Change before they return. Setting
                // the value already there emits nothing.
                connect(static_cast<QCheckBox*>(w), &QCheckBox::toggled, this, change);
                break;
            case ControlKind::Edit:
                connect(static_cast<QLineEdit*>(w), &QLineEdit::textChanged, this, change);
                break;
            case ControlKind::ComboBox: {
                auto* box = static_cast<QComboBox*>(w);
                // Typed text need not match an entry, so an editable box reports its text. A fixed
                // list reports its index, which also tells two entries with equal text apart.
                if (control.editable)
                    connect(box, &QComboBox::currentTextChanged, this, change);
                else
                    connect(box, &QComboBox::currentIndexChanged, this, change);
                break;
            }
            default: break;
        }
    }
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::ApplicationShortcut);
    connect(help, &QShortcut::activated, this, [this] {
        if (form_) form_->Click(Control::ButtonHelp);
    });
    for (size_t i = 0; i < timers_.size(); ++i) {
        // The position in timers_ is the Timer value, the same cast that startTimer and stopTimer
        // use.
        const auto timer = static_cast<Timer>(i);
        connect(timers_[i], &QTimer::timeout, this, [this, timer] {
            if (form_) form_->TimerTick(timer);
        });
    }
}

std::string QtWindow::text(Control control) {
    QWidget* w = widgets_[static_cast<size_t>(control)];
    switch (definition(control).kind) {
        case ControlKind::Edit: return toUtf8(static_cast<QLineEdit*>(w)->text());
        case ControlKind::ComboBox: return toUtf8(static_cast<QComboBox*>(w)->currentText());
        case ControlKind::Label:
        case ControlKind::StatusLine: return toUtf8(static_cast<QLabel*>(w)->text());
        // Other kinds give an empty string, which a caller can't tell from an empty field.
        default: return {};
    }
}

void QtWindow::setText(Control control, const std::string& text) {
    QWidget* w = widgets_[static_cast<size_t>(control)];
    switch (definition(control).kind) {
        case ControlKind::Edit: static_cast<QLineEdit*>(w)->setText(fromUtf8(text)); break;
        // Works on an editable box only; Qt ignores the call on a fixed list, where select() makes
        // the choice.
        case ControlKind::ComboBox: static_cast<QComboBox*>(w)->setEditText(fromUtf8(text)); break;
        case ControlKind::Label:
        case ControlKind::StatusLine: static_cast<QLabel*>(w)->setText(fromUtf8(text)); break;
        default: break;
    }
}

bool QtWindow::checked(Control control) { return widget<QCheckBox>(control)->isChecked(); }

void QtWindow::setChecked(Control control, bool on) { widget<QCheckBox>(control)->setChecked(on); }

void QtWindow::setVisible(Control control, bool shown) { widget<QWidget>(control)->setVisible(shown); }

void QtWindow::setEnabled(Control control, bool enabled) { widget<QWidget>(control)->setEnabled(enabled); }

void QtWindow::setTextColour(QWidget* widget, ControlKind kind, Colour colour) {
    const QPalette::ColorRole role =
        kind == ControlKind::Button ? QPalette::ButtonText : QPalette::WindowText;
    QPalette pal = widget->palette();
    // Setting a palette triggers a change event and a repaint, so a colour that is set again
    // unchanged costs nothing.
    if (pal.color(role) == toQColor(colour)) return;
    pal.setColor(role, toQColor(colour));
    widget->setPalette(pal);
}

void QtWindow::setColour(Control control, Colour colour) {
    setTextColour(widget<QWidget>(control), definition(control).kind, colour);
}

void QtWindow::setHint(Control control, const std::string& hint) {
    widget<QWidget>(control)->setToolTip(fromUtf8(hint));
}

void QtWindow::setItems(Control control, const std::vector<std::string>& items) {
    auto* box = widget<QComboBox>(control);
    box->clear();
    for (const auto& item : items) box->addItem(fromUtf8(item));
    // By default Qt selects the first item added to an empty box, and this takes that back. Three
    // items move the index from -1 to 0 and back to -1, and a fixed list reports both moves to
    // Change. Call select() after this, not before.
    box->setCurrentIndex(-1);
}

int QtWindow::selectedIndex(Control control) { return widget<QComboBox>(control)->currentIndex(); }

// An index of -1, or one outside the list, leaves nothing selected.
void QtWindow::select(Control control, int index) { widget<QComboBox>(control)->setCurrentIndex(index); }

void QtWindow::setLines(Control control, const std::vector<std::string>& lines) {
    QStringList text;
    for (const auto& line : lines) text << fromUtf8(line);
    widget<QPlainTextEdit>(control)->setPlainText(text.join(QLatin1Char('\n')));
}

void QtWindow::appendLines(Control control, const std::vector<std::string>& lines) {
    auto* memo = widget<QPlainTextEdit>(control);
    QString block;
    for (const auto& line : lines) {
        // The newline goes before a line, not after it: "a" and "b" give "a\nb" in an empty memo
        // and "\na\nb" after existing text, so no blank line trails.
        if (!block.isEmpty() || !memo->document()->isEmpty()) block += QLatin1Char('\n');
        block += fromUtf8(line);
    }
    // One insertion for the whole batch: appending line by line repaints for every line.
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(block);
    // Follows the newest line, even when the reader had scrolled up.
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void QtWindow::setTabVisible(Tab tab, bool shown) {
    pageControl_->setTabVisible(pageControl_->indexOf(tabs_[static_cast<size_t>(tab)]), shown);
}

void QtWindow::showTab(Tab tab) { pageControl_->setCurrentWidget(tabs_[static_cast<size_t>(tab)]); }

void QtWindow::resizeWindow(int width, int height) { QWidget::resize(width, height); }

void QtWindow::setWindowVisible(bool shown) {
    QWidget::setVisible(shown);
    if (!shown) return;
    // A minimised window comes back in its size, in front, with the keyboard.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (headless()) return;
    raise();
    activateWindow();
}

void QtWindow::setTrayIconVisible(bool shown) {
    if (!trayIcon_) {
        // The icon is made at the first request to show it. Where the desktop has no tray the
        // request does nothing, and the next one checks again.
        if (!shown || !QSystemTrayIcon::isSystemTrayAvailable()) return;
        trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
        trayIcon_->setToolTip(QStringLiteral("Pelvan: odpytuje sterowniki"));
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("Pokaż okno"), this, [this] { form_->showWindowOnRequest(); });
        menu->addAction(QStringLiteral("Zakończ"), this, [this] { form_->endOnRequest(); });
        trayIcon_->setContextMenu(menu);
        connect(trayIcon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                        form_->showWindowOnRequest();
                });
    }
    trayIcon_->setVisible(shown);
}

// Goes through closeEvent, so FormClose can still refuse.
void QtWindow::closeWindow() { QWidget::close(); }

// Only tells the event loop to return: the caller runs on after this, and closeEvent is not asked.
void QtWindow::endProgram(int status) { QApplication::exit(status); }

void QtWindow::startTimer(Timer timer, int intervalMs) {
    timers_[static_cast<size_t>(timer)]->start(intervalMs);
}

void QtWindow::stopTimer(Timer timer) { timers_[static_cast<size_t>(timer)]->stop(); }

void QtWindow::repaint() { QWidget::repaint(); }

void QtWindow::processEvents() { QApplication::processEvents(); }

void QtWindow::waitForEvents(int ms) {
    // Sleeps until an event comes; the timer is the event that comes at the latest.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        // Any event ends the sleep early, so the timer is set again for the rest: with ms = 50 and
        // an event after 20, it restarts at about 30. The minimum of 1 avoids a zero timeout,
        // which would spin. With ms = 0 the loop is skipped and no events are handled; a negative
        // ms would make a deadline that never expires.
        wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void QtWindow::showError(const std::string& text) { showErrorBox(text, this); }

void QtWindow::showInformation(const std::string& title, const std::string& text) {
    showInformationBox(title, text, this);
}

void QtWindow::setInvalid(Control control, bool invalid) {
    QWidget* w = widget<QWidget>(control);
    QPalette pal = w->palette();
    // Clearing the mark takes the application's background for this widget class, so no earlier
    // colour has to be remembered.
    pal.setColor(QPalette::Base,
                 invalid ? QColor(0xFF, 0xD6, 0xD6) : QApplication::palette(w).color(QPalette::Base));
    w->setPalette(pal);
}

bool QtWindow::ask(const std::string& question) {
    // With nobody to answer, the answer is no.
    if (pelvan::headless()) return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Pelvan"), fromUtf8(question),
                    QMessageBox::NoButton, this);
    QPushButton* yes = box.addButton(QStringLiteral("Tak"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nie"), QMessageBox::NoRole);
    // Enter and Escape both mean "Nie"; only a press of "Tak" returns true. Timers keep ticking
    // while exec() waits.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

bool QtWindow::headless() { return pelvan::headless(); }

// Without a form the close is refused.
void QtWindow::closeEvent(QCloseEvent* event) { event->setAccepted(form_ && form_->FormClose()); }

void QtWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !form_) return;
    // Hidden once the state change is done: hiding inside it leaves the desktop half told.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the window may have been restored before this queued call runs.
        if (isMinimized()) form_->hideOnRequest();
    });
}

}  // namespace pelvan
