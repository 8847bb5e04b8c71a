// A skin without a toolkit for TForm4's tests: it keeps each control's state as plain fields,
// records what the form asks of the window, and plays the operator (type, check, choose, click,
// close). Its event loop runs the actions a test posted.
#pragma once

#include "form/skin.h"
#include "form/tform4.h"

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pelvan::test {

class FakeSkin final : public Skin {
public:
    struct ControlState {
        std::string text;
        bool checked = false;
        bool visible = true;
        bool enabled = true;
        Colour colour = Colour::Default;
        std::string hint;
        std::vector<std::string> items;  // a combo box's
        int selected = -1;
        std::vector<std::string> lines;  // a memo's
        bool invalid = false;            // marked as not valid
    };
    struct TimerState {
        bool active = false;
        int intervalMs = 0;
    };

    // Every control as kControls defines it; the window in its defined size, visible.
    FakeSkin();

    // The form that receives the operator's actions; set once the form is built.
    void attach(TForm4& form) { form_ = &form; }

    ControlState& operator[](Control control) { return controls_[static_cast<size_t>(control)]; }
    TimerState& timer(Timer timer) { return timers_[static_cast<size_t>(timer)]; }
    bool tabVisible(Tab tab) const { return tabsVisible_[static_cast<size_t>(tab)]; }

    // The operator's actions, each followed by the event a toolkit would pass to the form.
    void type(Control control, const std::string& text);
    void check(Control control, bool on);
    void choose(Control control, int index);
    void click(Control button);
    // Closes the window as the operator does; true when it closed.
    bool close();
    void fire(Timer timer);

    // Runs `action` at the next pass of the event loop (the form's or the cycle's).
    void post(std::function<void()> action) { posted_.push_back(std::move(action)); }

    int width = kClientWidth;
    int height = kClientHeight;
    bool windowVisible = true;
    Tab activeTab = Tab::Service;
    int resizes = 0;
    std::vector<std::string> errorsShown;
    std::vector<std::string> informationShown;  // each box's title, a line break, its text
    int endedWith = -1;  // the exit status the form ended the program with; -1 while it runs
    bool isHeadless = false;
    std::deque<bool> answers;  // the operator's answers to the questions to come, in order
    std::vector<std::string> questionsAsked;
    bool trayIconVisible = false;

    std::string text(Control control) override;
    void setText(Control control, const std::string& text) override;
    bool checked(Control control) override { return (*this)[control].checked; }
    void setChecked(Control control, bool on) override { (*this)[control].checked = on; }
    void setVisible(Control control, bool shown) override { (*this)[control].visible = shown; }
    void setEnabled(Control control, bool enabled) override { (*this)[control].enabled = enabled; }
    void setColour(Control control, Colour colour) override { (*this)[control].colour = colour; }
    void setHint(Control control, const std::string& hint) override { (*this)[control].hint = hint; }
    void setItems(Control control, const std::vector<std::string>& items) override;
    int selectedIndex(Control control) override { return (*this)[control].selected; }
    void select(Control control, int index) override;
    void setLines(Control control, const std::vector<std::string>& lines) override {
        (*this)[control].lines = lines;
    }
    void appendLines(Control control, const std::vector<std::string>& lines) override;
    void setTabVisible(Tab tab, bool shown) override { tabsVisible_[static_cast<size_t>(tab)] = shown; }
    void showTab(Tab tab) override { activeTab = tab; }
    void resizeWindow(int w, int h) override;
    void setWindowVisible(bool shown) override { windowVisible = shown; }
    void closeWindow() override { close(); }
    void endProgram(int status) override { endedWith = status; }
    void startTimer(Timer t, int intervalMs) override { timer(t) = {true, intervalMs}; }
    void stopTimer(Timer t) override { timer(t).active = false; }
    void repaint() override {}
    void processEvents() override;
    // Runs what was posted, then sleeps for `ms`: nothing else can come.
    void waitForEvents(int ms) override;
    void showError(const std::string& text) override { errorsShown.push_back(text); }
    void showInformation(const std::string& title, const std::string& text) override {
        informationShown.push_back(title + "\n" + text);
    }
    void setInvalid(Control control, bool invalid) override { (*this)[control].invalid = invalid; }
    // Takes the next of `answers`, or no when none is left; the question joins questionsAsked.
    bool ask(const std::string& question) override;
    bool headless() override { return isHeadless; }
    void setTrayIconVisible(bool shown) override { trayIconVisible = shown; }

private:
    std::array<ControlState, kControls.size()> controls_;
    std::array<TimerState, 2> timers_{};
    std::array<bool, kTabs.size()> tabsVisible_{true, true, true};
    std::deque<std::function<void()>> posted_;
    TForm4* form_ = nullptr;
};

// The form over a fake skin, built in the current directory as the gateway starts.
struct FakeWindow {
    explicit FakeWindow(const std::string& executablePath = "Pelvan") : form(executablePath, skin) {
        skin.attach(form);
    }
    FakeSkin skin;
    TForm4 form;
};

}  // namespace pelvan::test
