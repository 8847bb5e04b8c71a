// The diagnostic views of the service mode: what Memo2 shows for each item of ComboBox4.
#pragma once

#include "acquisition/controller_status.h"
#include "modbus/modbus_clients.h"
#include "store/measurement.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace pelvan {

// ComboBox4's items, by index.
inline constexpr std::array<const char*, 9> kViewItems = {
    "Wszystkie adresy IP.",
    "Wszystkie adresy IP sterownika.",
    "Aktywne adresy IP.",
    "Aktywne SLAVE'wy.",
    "Ustawienia kanałów pomiarowych.",
    "Wartości pomiarowe.",
    "Wszystkie dostępne wartości pomiarowe.",
    "Stan sterowników.",
    "Klienci Modbus",
};
inline constexpr int kViewDefaultAddressList = 0;
inline constexpr int kViewAddressListFile = 1;
inline constexpr int kViewAddressListInUse = 2;
inline constexpr int kViewActiveSlaves = 3;
inline constexpr int kViewSlaveConfiguration = 4;
inline constexpr int kViewMeasuredValues = 5;
inline constexpr int kViewAllValues = 6;
inline constexpr int kViewControllerStatus = 7;
inline constexpr int kViewModbusClients = 8;
inline constexpr int kNoViewSelected = -1;

inline constexpr const char* kNoDataLine = "Brak danych. Wybierz opcję..";
inline constexpr const char* kNoActiveSlavesLine = "Brak danych. Wybierz inną opcję..";
inline constexpr const char* kNoSlaveConfigurationLine =
    "brak pliku ConfigModBusSlave.txt (kalibracja domyślna)";

// What a view reads; each rendering reads it all anew.
struct ViewSources {
    std::string defaultAddressListPath;                          // view 0
    std::string addressListPath;                                 // view 1
    std::string slaveConfigurationPath;                          // view 4
    const std::vector<std::string>& addressList;                 // view 2: the list in use
    const std::string& activeSlavesText;                         // view 3: empty until a pass has ended
    const MeasurementStore& store;                               // views 5 and 6
    const std::map<std::string, ControllerStatus>& controllers;  // view 7, per address of view 2
    bool serverActive;                                           // view 8
    ModbusClientsSnapshot modbusClients;                         // view 8
};

struct RenderedView {
    std::vector<std::string> lines;  // Memo2's whole content
    std::string error;               // a file that could not be read; empty when none
};

// ComboBox4Change: the lines of the view at `index` (kNoViewSelected or any index outside
// the items: only kNoDataLine). With `keepHistory` (CheckBox4) views 3, 5 and 6 keep
// kNoDataLine above their lines. View 7 has one line per address of the list in use; view 8
// the Modbus server's rules in force and its clients (see modbusClientsLines). A file
// that cannot be read leaves only kNoDataLine, and in `error` a Polish sentence naming the
// file by its full path followed by the read's error, for the caller to report; a missing
// slave configuration file is no error: the view says kNoSlaveConfigurationLine.
RenderedView renderView(int index, const ViewSources& sources, bool keepHistory);

}  // namespace pelvan
