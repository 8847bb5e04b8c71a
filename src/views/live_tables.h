// The tab "Pomiary": the plant as two tables that refresh by themselves, one row per controller
// of the list in use and one per slave that a controller's last reply header announced, as
// cells of text with a tone each; and those tables as text that a spreadsheet pastes.
#pragma once

#include "acquisition/controller_status.h"
#include "store/measurement.h"
#include "views/tone.h"

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace pelvan {

inline constexpr const char* kMeasurementsTab = "Pomiary";
inline constexpr const char* kNoDataText = "brak danych";
inline constexpr const char* kPollingStoppedText = "odpytywanie zatrzymane";

// Controller table columns.
inline constexpr std::array<const char*, 8> kControllerHeaders = {
    "Sterownik", "Stan", "Ostatnia odpowiedź", "Wiek [s]", "Tura", "Slave'y", "Ostatni błąd", "Następna tura",
};
inline constexpr int kControllerStateColumn = 1;

// Slave table columns: the slave, its controller, channels 1..16, then these.
inline constexpr int kSlaveFirstChannelColumn = 2;
inline constexpr int kSlaveMaxColumn = kSlaveFirstChannelColumn + kChannelCount;
inline constexpr int kSlaveColumns = kSlaveMaxColumn + 4;

struct Cell {
    std::string text;
    Tone tone = Tone::Plain;
    bool operator==(const Cell&) const = default;
};

struct TableRow {
    std::vector<Cell> cells;
    int slave = -1;  // the slave of a slave row; -1 in the controller table
    // The 16 channel cells hold no value: the first says kNoDataText, the others are empty,
    // and a skin may show them as one cell.
    bool noData = false;
};

struct LiveTable {
    std::vector<std::string> headers;
    std::vector<TableRow> rows;
};

// What the tables read; on the user-interface thread, which also publishes.
struct PlantSources {
    const std::vector<std::string>& controllers;            // the list in use, in polling order
    const std::map<std::string, ControllerStatus>& status;  // per address; absent: never polled
    const MeasurementStore& store;
    bool polling = true;  // the acquisition cycle runs: what the controllers last said is current
};

// One row per address of `controllers`: address; "odpowiada" (Good), "błąd" (Fault),
// "nieodpytany" (Idle), or while polling does not run, for a controller polled before,
// kPollingStoppedText (Idle); the local time (hh:mm:ss) and age in whole seconds at `now` of the
// last good reply; the last turn's duration; the slaves of its last reply header that parsed;
// the last failure explained, its log line beside it.
LiveTable controllerTable(const PlantSources& sources, std::chrono::system_clock::time_point now);

// One row per slave that some controller's last parsed header announced, in slave order:
// the slave; its controllers; the 16 channels in degrees with one decimal and the regional
// separator ("—" no value, "< zakres" under range, "> zakres" over range); the maximum and its
// channel (that channel's cell in the Maximum tone); the mask as four hex digits; the age of
// its last reading in whole seconds, as the store serves it (a reading older than
// kFreshnessBound shows no value). Every cell is Stale when no controller that announced it
// answered its last turn, or when polling does not run.
LiveTable slaveTable(const PlantSources& sources);

// A value cell in degrees with one decimal: "21,5", "-0,3"; the codes as words.
std::string tenthsText(int16_t tenths);

// The plain Polish reason of a failure's log line, with the line beside it:
// "brak połączenia (Error conneced)"; an unknown line as it is; "" for "".
std::string failureText(const std::string& logLine);

// How many rows high the controller table is, for `rows` controllers, in a tab whose tables
// and chart share `room` pixels, the table's header and frame taking `chrome` of them and each
// row `rowHeight`: every row (at least one) while the table takes at most half the room; past
// that it scrolls, and the slave table and the trend keep the other half.
int controllerRowsShown(int rows, int room, int chrome, int rowHeight);

// The table as tab-separated lines (CR LF), its headers first.
std::string tabSeparated(const LiveTable& table);

}  // namespace pelvan
