/*
 * Builds the controller and slave tables as rows of text cells with tones, and flattens a table to
 * tab-separated text. Controller rows come straight from the status map; slave rows first need
 * slaveSources, which inverts the per-address header announcements into a per-slave list, and then
 * one register snapshot per slave from the store. Cells are pushed in column order, so the order
 * of the pushes has to match the headers. Nothing is kept between calls.
 */
#include "views/live_tables.h"

#include "base/local_time.h"
#include "base/number_text.h"
#include "views/operator_status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace pelvan {

namespace {

constexpr size_t kHhMmSsLength = 8;
constexpr const char* kNone = "—";

struct FailureReason {
    const char* logLine;
    const char* reason;
};
// failureText compares these log lines character for character, so their spelling has to stay
// equal to what is logged. The array size must match the entries: a surplus element would hold
// null pointers, which the comparison cannot take.
constexpr std::array<FailureReason, 7> kFailureReasons{{
    {"Error conneced", "nie przyjął połączenia"},
    {"Problem z komunikacja 1", "nie udało się wysłać zapytania"},
    {"Problem z komunikacja 2", "brak odpowiedzi w czasie odczytu"},
    {"Problem z komunikacja 3", "brak nagłówka mimo powtórzeń"},
    {"Problem z komunikacja 4", "odpowiedź urwana w rekordzie"},
    {"Problem z komunikacja 5", "odpowiedź urwana w 2. linii rekordu"},
    {"Problem z komunikacja 6", "nieczytelny nagłówek odpowiedzi"},
}};

// Whole seconds from `then` to `now`, never below 0.
std::string ageText(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now) {
    // The cast drops the fraction, so 2.9 s gives 2. The system clock can be set back, which would
    // make the difference negative; hence the floor of 0.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
    return std::to_string(std::max<long long>(seconds, 0));
}

constexpr const char* kFirstDelay = "opóźnienie pierwszego łączenia";
constexpr const char* kActiveDelay = "opóźnienie aktywnego łączenia";

// Which connect time-out the next turn uses and, while the address does not answer, by when it
// is tried with the active one.
std::string nextDelayText(const ControllerStatus& status) {
    if (status.nextDelay == ConnectDelay::Active) return kActiveDelay;
    if (!status.longRetryAt) return kFirstDelay;
    return std::string(kFirstDelay) + " (aktywnego najpóźniej o " +
           formatTimeOfDay(*status.longRetryAt).substr(0, kHhMmSsLength) + ")";
}

constexpr const char* kTurnInProgress = "w toku";

std::vector<Cell> controllerCells(const std::string& address, const ControllerStatus* status, bool polling,
                                  std::chrono::system_clock::time_point now) {
    // The null test comes first because an address may have no status at all. Both kinds of
    // unpolled controller return here, before polling is looked at, so they stay "nieodpytany"
    // even while polling is stopped. This row and the one built below both have the eight cells of
    // kControllerHeaders.
    if (!status || status->lastTurn == TurnOutcome::NeverPolled)
        return {
            {address},
            {"nieodpytany", Tone::Idle},
            {kNone},
            {kNone},
            {kNone},
            {kNone},
            {kNone},
            {status && status->turnInProgress ? kTurnInProgress : kActiveDelay}};  // the first after START
    const bool answered = status->lastTurn == TurnOutcome::Answered;
    std::vector<Cell> cells{{address}};
    if (!polling)
        cells.push_back({kPollingStoppedText, Tone::Idle});  // never green while nobody polls
    else
        cells.push_back({answered ? "odpowiada" : "błąd", answered ? Tone::Good : Tone::Fault});
    // Independent of the last turn's outcome: after a failed turn the earlier good reply is still
    // shown, with its age growing. Both branches push two cells to keep the later columns in
    // place.
    if (status->lastGoodReply) {
        cells.push_back({formatTimeOfDay(*status->lastGoodReply).substr(0, kHhMmSsLength)});
        cells.push_back({ageText(*status->lastGoodReply, now)});
    } else {
        cells.push_back({"brak"});
        cells.push_back({kNone});
    }
    cells.push_back({durationText(status->lastTurnMs)});
    cells.push_back({slaveListText(status->headerSlaves)});
    cells.push_back({status->lastFailure.empty() ? "brak" : failureText(status->lastFailure)});
    cells.push_back({status->turnInProgress ? kTurnInProgress : nextDelayText(*status)});
    return cells;
}

// Per slave: the addresses whose last parsed header announced it, and whether one of them
// answered its last turn.
struct SlaveSource {
    std::string controllers;
    bool fresh = false;
};

std::array<SlaveSource, kSlaveCount> slaveSources(const PlantSources& sources) {
    std::array<SlaveSource, kSlaveCount> bySlave;
    std::set<std::string> seen;  // an address listed twice counts once
    for (const std::string& address : sources.controllers) {
        const auto found = sources.status.find(address);
        // The lookup runs before the insert, so an address without a status is skipped. The insert
        // fails for a repeated address, which would otherwise appear twice in the slave's
        // controller text.
        if (found == sources.status.end() || !seen.insert(address).second) continue;
        const ControllerStatus& status = found->second;
        for (int s = 0; s < kSlaveCount; ++s) {
            if (!status.headerSlaves.test(static_cast<size_t>(s))) continue;
            SlaveSource& source = bySlave[static_cast<size_t>(s)];
            if (!source.controllers.empty()) source.controllers += ", ";
            source.controllers += address;
            // One answering controller is enough: if two addresses announce slave 5 and one of
            // them failed its last turn, slave 5 is still fresh. With polling stopped no slave is.
            source.fresh = source.fresh || (sources.polling && status.lastTurn == TurnOutcome::Answered);
        }
    }
    return bySlave;
}

// The range test also protects slaveRow, which uses maxChannel as an offset into its cells.
bool hasMaximum(const UnitRegisters& unit) {
    return unit.maxChannel >= 0 && unit.maxChannel < kChannelCount && unit.maxTenths != kInitialMaxTenths;
}

std::string maskText(uint16_t mask) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(mask));
    return text;
}

TableRow slaveRow(const PlantSources& sources, int s, const SlaveSource& source) {
    const UnitRegisters unit = sources.store.readUnit(s);
    TableRow row;
    row.slave = s;
    row.noData = std::all_of(unit.cells.begin(), unit.cells.end(), [](int16_t v) { return v == kNoValue; });
    std::vector<Cell>& cells = row.cells;
    cells.reserve(kSlaveColumns);
    cells.push_back({std::to_string(s)});
    cells.push_back({source.controllers});
    for (int c = 0; c < kChannelCount; ++c) {
        if (row.noData)
            cells.push_back({c == 0 ? kNoDataText : ""});
        else
            cells.push_back({tenthsText(unit.cells[static_cast<size_t>(c)])});
    }
    if (hasMaximum(unit)) {
        cells.push_back({tenthsText(unit.maxTenths)});
        cells.push_back({std::to_string(unit.maxChannel + 1)});
        // maxChannel counts from 0, so 4 is shown as channel 5 and marks cell 2 + 4 = 6. The
        // channel cells must already have been pushed.
        cells[static_cast<size_t>(kSlaveFirstChannelColumn + unit.maxChannel)].tone = Tone::Maximum;
    } else {
        cells.push_back({kNone});
        cells.push_back({kNone});
    }
    cells.push_back({maskText(unit.maxMask)});
    // The age the slave's diagnostic register serves, on the store's steady clock.
    cells.push_back({unit.ageSeconds ? std::to_string(*unit.ageSeconds) : kNone});
    // Runs last because it overwrites the tone of every cell, the Maximum mark included.
    if (!source.fresh)
        for (Cell& cell : cells) cell.tone = Tone::Stale;
    return row;
}

std::string joinedLine(const std::vector<std::string>& texts) {
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) line += '\t';
        line += texts[i];
    }
    return line + "\r\n";
}

}  // namespace

// The codes are ordinary int16_t values, so they are sorted out before the number is formatted.
std::string tenthsText(int16_t tenths) {
    switch (tenths) {
        case kNoValue: return kNone;
        case kUnderRange: return "< zakres";
        case kOverRange: return "> zakres";
        default: break;
    }
    // The sign is written separately because integer division loses it below one degree: -3 has
    // magnitude 3, whose parts 0 and 3 give "-0,3" with a comma separator. Widening to int first
    // lets even -32768 be negated.
    const int magnitude = std::abs(static_cast<int>(tenths));
    return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + decimalSeparator() +
           std::to_string(magnitude % 10);
}

std::string failureText(const std::string& logLine) {
    for (const FailureReason& known : kFailureReasons)
        if (logLine == known.logLine) return std::string(known.reason) + " (" + known.logLine + ")";
    return logLine;
}

LiveTable controllerTable(const PlantSources& sources, std::chrono::system_clock::time_point now) {
    LiveTable table{{kControllerHeaders.begin(), kControllerHeaders.end()}, {}};
    table.rows.reserve(sources.controllers.size());
    for (const std::string& address : sources.controllers) {
        const auto found = sources.status.find(address);
        // An address listed twice gets two rows here, unlike in slaveSources, which counts it
        // once.
        table.rows.push_back({controllerCells(
            address, found == sources.status.end() ? nullptr : &found->second, sources.polling, now)});
    }
    return table;
}

LiveTable slaveTable(const PlantSources& sources) {
    LiveTable table;
    table.headers = {"Slave", "Sterownik"};
    for (int c = 1; c <= kChannelCount; ++c) table.headers.push_back(std::to_string(c));
    table.headers.insert(table.headers.end(), {"Maks.", "Kanał", "Maska", "Wiek [s]"});
    const std::array<SlaveSource, kSlaveCount> bySlave = slaveSources(sources);
    for (int s = 0; s < kSlaveCount; ++s) {
        const SlaveSource& source = bySlave[static_cast<size_t>(s)];
        // The announcement decides, not the store: a slave that no listed controller announced
        // gets no row even if the store holds values for it.
        if (!source.controllers.empty()) table.rows.push_back(slaveRow(sources, s, source));
    }
    return table;
}

int controllerRowsShown(int rows, int room, int chrome, int rowHeight) {
    // With room 400, chrome 40 and rows of 20, (200 - 40) / 20 = 8 rows fit, so 10 controllers
    // show 8 and 3 show 3. A row height of 0 or less avoids the division and counts as one row;
    // the outer maximum covers an empty list and a room too small for the chrome.
    const int fit = rowHeight > 0 ? (room / 2 - chrome) / rowHeight : 1;
    return std::max(1, std::min(rows, fit));
}

std::string tabSeparated(const LiveTable& table) {
    std::string text = joinedLine(table.headers);
    std::vector<std::string> texts;
    for (const TableRow& row : table.rows) {
        texts.clear();
        // Empty cells are kept, so a row without data still has its tabs and the later columns
        // stay under their headers.
        for (const Cell& cell : row.cells) texts.push_back(cell.text);
        text += joinedLine(texts);
    }
    return text;
}

}  // namespace pelvan
