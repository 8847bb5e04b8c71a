// What the form needs of a toolkit: the controls of the window definition, by their Control,
// the window itself, its timers and its event loop. A skin builds its controls from kControls,
// implements this interface and passes its events to TForm4 (Click, Change, TimerTick,
// FormClose; the key F1 as a click of ButtonHelp). Texts are UTF-8.
//
// A change the form makes through this interface need not come back as a Change: the form keeps
// its own state in step. Where a toolkit does report it, the form's handlers take it again
// without harm.
#pragma once

#include "form/controls.h"

#include <string>
#include <vector>

namespace pelvan {

// The window's timers: the auto-start's, and the one that brings the server threads' news
// (new log lines, the client indicator, the status line) to the controls.
enum class Timer { Timer2, Refresh };

class Skin {
public:
    virtual ~Skin() = default;

    // The text of an edit, a label, the status line, or a combo box's text (an editable one's
    // field, another's selected item, empty when none is selected).
    virtual std::string text(Control control) = 0;
    virtual void setText(Control control, const std::string& text) = 0;
    // A check box's state.
    virtual bool checked(Control control) = 0;
    virtual void setChecked(Control control, bool on) = 0;
    virtual void setVisible(Control control, bool shown) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    virtual void setColour(Control control, Colour colour) = 0;  // the font colour
    virtual void setHint(Control control, const std::string& hint) = 0;

    // A combo box's items: replaced, nothing selected, its text left to the caller.
    virtual void setItems(Control control, const std::vector<std::string>& items) = 0;
    // The index of the selected item, -1 when none is.
    virtual int selectedIndex(Control control) = 0;
    // Selects item `index`; an editable combo box's text becomes the item's.
    virtual void select(Control control, int index) = 0;

    // A memo's lines: replaced, or added at the end in one go with the newest in view.
    virtual void setLines(Control control, const std::vector<std::string>& lines) = 0;
    virtual void appendLines(Control control, const std::vector<std::string>& lines) = 0;

    virtual void setTabVisible(Tab tab, bool shown) = 0;
    virtual void showTab(Tab tab) = 0;  // makes it the active page
    virtual void resizeWindow(int width, int height) = 0;
    virtual void setWindowVisible(bool shown) = 0;
    // Closes the window as the operator does: FormClose decides whether it closes.
    virtual void closeWindow() = 0;
    // Ends the event loop; the program exits with `status`.
    virtual void endProgram(int status) = 0;

    // (Re)starts `timer` with `intervalMs`, or stops it; a running timer calls TimerTick.
    virtual void startTimer(Timer timer, int intervalMs) = 0;
    virtual void stopTimer(Timer timer) = 0;

    // Paints what has changed now, without handling other events.
    virtual void repaint() = 0;
    // Handles the pending events.
    virtual void processEvents() = 0;
    // Handles events as they come for `ms` milliseconds, then returns.
    virtual void waitForEvents(int ms) = 0;

    // The standard error message, over the window; never blocks. Not shown where no one can see it.
    virtual void showError(const std::string& text) = 0;
    // An information box over the window ("Pomoc", "O programie"); never blocks.
    virtual void showInformation(const std::string& title, const std::string& text) = 0;
    // Marks a setting field whose text is not valid (its background), or clears the mark.
    virtual void setInvalid(Control control, bool invalid) = 0;
    // Asks the operator a yes/no `question` over the window and returns the answer once given;
    // the default answer is no, and no is the answer where no one can see the window.
    virtual bool ask(const std::string& question) = 0;
    // True where no one can see the window (no display).
    virtual bool headless() = 0;

    // The icon in the desktop's notification area, shown while the unattended run hides the
    // window; its items "Pokaż okno" and "Zakończ" call TForm4::showWindowOnRequest and
    // TForm4::endOnRequest. Nothing where the desktop has no notification area.
    virtual void setTrayIconVisible(bool shown) = 0;
};

}  // namespace pelvan
