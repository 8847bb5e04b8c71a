// What the acquisition cycle and the controller connection buttons need of the window: its
// check boxes, fields and address list, Label5's colour, and the platform's event handling and
// standard error message. The window implements it; the tests implement it with fakes.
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

    // Field texts, parsed where they are used.
    virtual std::string firstConnectionDelayText() = 0;   // Edit9
    virtual std::string activeConnectionDelayText() = 0;  // Edit10
    virtual std::string readDelayText() = 0;              // Edit11
    virtual std::string portText() = 0;                   // Edit7, the stored controller port
    virtual std::string requestText() = 0;                // Edit3
    virtual std::string addressFieldText() = 0;           // the text of ComboBox3

    // The address list in use (ComboBox3's items).
    virtual int addressCount() = 0;
    virtual std::string addressAt(int position) = 0;  // 0 <= position < addressCount()
    virtual void removeAddressAt(int position) = 0;   // in memory only
    virtual void rereadAddressList() = 0;             // from the address list file; throws FileError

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
