// The window in Qt 6 Widgets: widgets built from the window definition (kControls), their
// events passed to TForm4, and the Skin that TForm4 works them through.
#pragma once

#include "form/skin.h"
#include "form/tform4.h"
#include "qt/plant_view.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace pelvan {

class QtWindow final : public QWidget, public Skin {
public:
    // Builds the widgets, then the form (which loads the files, FormCreate). `executablePath`
    // gives the base name of the gateway's files.
    explicit QtWindow(const std::string& executablePath);
    ~QtWindow() override;

    TForm4& form() { return *form_; }

    // The widget of `control`, as the type its kind is built as (QPushButton, QCheckBox,
    // QLabel, QLineEdit, QComboBox, QPlainTextEdit, QFrame).
    template <typename W>
    W* widget(Control control) const {
        return static_cast<W*>(widgets_[static_cast<size_t>(control)]);
    }
    QTabWidget* pageControl() const { return pageControl_; }
    // The tab "Pomiary".
    PlantView* plantView() const {
        return static_cast<PlantView*>(tabs_[static_cast<size_t>(Tab::Measurements)]);
    }
    QTimer* timer(Timer timer) const { return timers_[static_cast<size_t>(timer)]; }
    // The notification-area icon; null until the window is first hidden where the desktop has one.
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }

    std::string text(Control control) override;
    void setText(Control control, const std::string& text) override;
    bool checked(Control control) override;
    void setChecked(Control control, bool on) override;
    void setVisible(Control control, bool shown) override;
    void setEnabled(Control control, bool enabled) override;
    void setColour(Control control, Colour colour) override;
    void setHint(Control control, const std::string& hint) override;
    void setItems(Control control, const std::vector<std::string>& items) override;
    int selectedIndex(Control control) override;
    void select(Control control, int index) override;
    void setLines(Control control, const std::vector<std::string>& lines) override;
    void appendLines(Control control, const std::vector<std::string>& lines) override;
    void setTabVisible(Tab tab, bool shown) override;
    void showTab(Tab tab) override;
    void resizeWindow(int width, int height) override;
    void setWindowVisible(bool shown) override;
    void closeWindow() override;
    void endProgram(int status) override;
    void startTimer(Timer timer, int intervalMs) override;
    void stopTimer(Timer timer) override;
    void repaint() override;
    void processEvents() override;
    void waitForEvents(int ms) override;
    void showError(const std::string& text) override;
    void showInformation(const std::string& title, const std::string& text) override;
    void setInvalid(Control control, bool invalid) override;
    bool ask(const std::string& question) override;
    bool headless() override;
    void setTrayIconVisible(bool shown) override;

    using QWidget::setVisible;  // besides the Skin's

protected:
    // FormClose decides.
    void closeEvent(QCloseEvent* event) override;
    // A minimised window: the form may send it back behind the tray icon.
    void changeEvent(QEvent* event) override;

private:
    // The window, its tabs and every control of kControls (qt_controls.cpp).
    void buildControls();
    QWidget* buildControl(const ControlDef& control, QWidget* parent);
    // The font colour of `widget`, a control of `kind`; nothing when it has that colour.
    static void setTextColour(QWidget* widget, ControlKind kind, Colour colour);
    // What the tab "Pomiary" reads at each refresh.
    PlantSources plantSources();
    // Every button's click, every edit's, check box's and combo box's change, every timer's tick.
    void passEvents();

    std::array<QWidget*, kControls.size()> widgets_{};
    QTabWidget* pageControl_ = nullptr;
    std::array<QWidget*, kTabs.size()> tabs_{};
    std::array<QTimer*, 2> timers_{};
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::unique_ptr<TForm4> form_;  // null until built: the widgets' events before then go nowhere
};

}  // namespace pelvan
