// The window as the acquisition cycle and the controller buttons see it.
#pragma once

#include "acquisition/cycle_ui.h"

namespace pelvan {

// A forward declaration is enough while only a reference is held here; the .cpp file includes the
// full class.
class TForm4;

class FormCycleUi final : public CycleUi {
public:
    // Only binds the reference and calls nothing on the form.
    explicit FormCycleUi(TForm4& form) : form_(form) {}

    bool stopChecked() override;
    void uncheckStop() override;
    void setStopColour(UiColour colour) override;
    bool logControllerTraffic() override;
    bool keepWholeLog() override;
    bool autoAddressList() override;
    void setLabel5Colour(UiColour colour) override;
    void repaint() override;
    void processEvents() override;
    void waitForEvents(int ms) override;
    void reportError(const std::string& text) override;
    void reportErrorOnStderr(const std::string& text) override;

private:
    // Not owned: the form has to outlive this object.
    TForm4& form_;
};

}  // namespace pelvan
