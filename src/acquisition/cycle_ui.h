// What the acquisition cycle and the controller connection buttons need of the window: STOP
// and its colour, the log switches, Label5's colour, letting the window's events run, the
// standard error message. The window implements it; the tests implement it with fakes. (The
// window redraws the address list when AddressList::version() has moved, at most every 100 ms:
// never once per turn.)
#pragma once

#include <string>

namespace pelvan {

enum class UiColour { Black, Red, Green };

class CycleUi {
public:
    virtual ~CycleUi() = default;

    // CheckBox1 "STOP": read before every turn; unchecked at START; its text green while
    // the cycle runs, black once it has ended.
    virtual bool stopChecked() = 0;
    virtual void uncheckStop() = 0;
    virtual void setStopColour(UiColour colour) = 0;

    virtual bool logControllerTraffic() = 0;  // CheckBox3 "Wyswietl dane z ZT48"
    virtual bool keepWholeLog() = 0;          // CheckBox4 "Wyświetlaj całą historie."
    virtual bool autoAddressList() = 0;       // CheckBox5 "Twórz automatycznie listę adresów IP"

    // Label5, the controller connection status.
    virtual void setLabel5Colour(UiColour colour) = 0;

    // Paints what has changed now, without handling other events.
    virtual void repaint() = 0;
    // Lets the window handle its pending events (buttons, check boxes, views, the log).
    virtual void processEvents() = 0;
    // Lets the window handle its events as they come for `ms` milliseconds, then returns.
    virtual void waitForEvents(int ms) = 0;
    // The standard error message; never blocks.
    virtual void reportError(const std::string& text) = 0;
    // A failure the cycle goes on after: a time-stamped line on stderr, no message box.
    virtual void reportErrorOnStderr(const std::string& text) = 0;
};

}  // namespace pelvan
