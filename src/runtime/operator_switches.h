// The operator's switches as the program's own state: the window writes them when a box
// changes and paints from them at its tick; the acquisition reads them before its steps; a
// headless run keeps the window definition's defaults. Atomic: any thread may read them.
#pragma once

#include <atomic>

namespace pelvan {

struct OperatorSwitches {
    std::atomic<bool> stop{false};                  // CheckBox1 "STOP"
    std::atomic<bool> logControllerTraffic{false};  // CheckBox3 "Wyswietl dane z ZT48"
    std::atomic<bool> keepWholeLog{false};          // CheckBox4 "Wyświetlaj całą historie."
    std::atomic<bool> autoAddressList{true};        // CheckBox5 "Twórz automatycznie listę adresów IP"
};

}  // namespace pelvan
