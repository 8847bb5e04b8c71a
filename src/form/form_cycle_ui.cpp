/*
 * Connects the polling cycle's user interface calls to the form, its skin and the runtime. The
 * switches are read from the runtime, where TForm4::Change puts them, and not from the check
 * boxes. The three calls that paint or handle events first bring in the server threads' news, so
 * new log lines and the status line appear while a cycle runs.
 */
#include "form/form_cycle_ui.h"

#include "form/error_line.h"
#include "form/tform4.h"

namespace pelvan {

namespace {

Colour toColour(UiColour colour) {
    switch (colour) {
        case UiColour::Red: return Colour::Red;
        case UiColour::Green: return Colour::Green;
        case UiColour::Black: break;
    }
    return Colour::Black;
}

}  // namespace

// A close that waits for the turn to end holds, whatever happens to the box meanwhile.
bool FormCycleUi::stopChecked() {
    return form_.closeRequested_ || form_.runtime_.shutdownRequested() || form_.runtime_.switches().stop;
}
// setStop changes both the box and the runtime's switch; changing the box alone would leave
// stopChecked() true.
void FormCycleUi::uncheckStop() { form_.setStop(false); }
void FormCycleUi::setStopColour(UiColour colour) {
    form_.skin_.setColour(Control::CheckBox1, toColour(colour));
}
bool FormCycleUi::logControllerTraffic() { return form_.runtime_.switches().logControllerTraffic; }
bool FormCycleUi::keepWholeLog() { return form_.runtime_.switches().keepWholeLog; }
bool FormCycleUi::autoAddressList() { return form_.runtime_.switches().autoAddressList; }
void FormCycleUi::setLabel5Colour(UiColour colour) {
    form_.skin_.setColour(Control::Label5, toColour(colour));
}

void FormCycleUi::repaint() {
    form_.refreshFromServerThreads();
    form_.skin_.repaint();
}

void FormCycleUi::processEvents() {
    form_.refreshFromServerThreads();
    form_.skin_.processEvents();
}

void FormCycleUi::waitForEvents(int ms) {
    form_.refreshFromServerThreads();
    form_.skin_.waitForEvents(ms);
}

// showError also logs the text and writes it to stderr, so a caller needs no second call to
// reportErrorOnStderr.
void FormCycleUi::reportError(const std::string& text) { form_.showError(text); }

// The qualifier is needed: inside this member the bare name would find the member itself and
// recurse without end.
void FormCycleUi::reportErrorOnStderr(const std::string& text) { pelvan::reportErrorOnStderr(text); }

}  // namespace pelvan
