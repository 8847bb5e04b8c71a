/*
 * Turns a view index into lines of text, built afresh from the sources on each call. renderView
 * starts from a result that holds only kNoDataLine, then either returns the result of a file
 * helper or replaces or extends those lines. A FileError does not leave fileView: it ends as text
 * in the error field, which the caller has to look at.
 */
#include "views/diagnostic_views.h"

#include "base/errors.h"
#include "views/modbus_clients_view.h"
#include "views/operator_status.h"
#include "views/slave_line.h"
#include "base/text_file.h"

#include <filesystem>
#include <system_error>

namespace pelvan {

namespace {

RenderedView fileView(const std::string& path) {
    try {
        return {readTextLines(path), {}};
    } catch (const FileError& e) {
        // The error code keeps a failure to resolve the path from throwing inside this handler;
        // the message then names the path as given.
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(path, ec);
        return {{kNoDataLine}, "Nie można odczytać pliku „" + (ec ? path : full.string()) + "”: " + e.what()};
    }
}

// Slave s's line from the unit as one publication left it.
std::string storedSlaveLine(const MeasurementStore& store, int s, const UnitRegisters& unit) {
    return slaveLine(s, unit, store.measurement.slaveRecords[s].coldJunction);
}

// The slave configuration is optional: without its file the default calibration applies.
RenderedView slaveConfigurationView(const std::string& path) {
    std::error_code ec;
    // The missing-file line needs a check that itself succeeded: when exists reports an error, ec
    // is set and fileView tries the read, so a failure to read is reported instead of being shown
    // as an absent file.
    if (!std::filesystem::exists(path, ec) && !ec) return {{kNoSlaveConfigurationLine}, {}};
    return fileView(path);
}

}  // namespace

RenderedView renderView(int index, const ViewSources& sources, bool keepHistory) {
    RenderedView view{{kNoDataLine}, {}};
    std::vector<std::string>& lines = view.lines;
    const auto startOwnLines = [&] {
        if (!keepHistory) lines.clear();
    };
    switch (index) {
        case kViewDefaultAddressList: return fileView(sources.defaultAddressListPath);
        case kViewAddressListFile: return fileView(sources.addressListPath);
        case kViewSlaveConfiguration: return slaveConfigurationView(sources.slaveConfigurationPath);
        case kViewAddressListInUse: lines = sources.addressList; break;
        case kViewActiveSlaves:
            startOwnLines();
            lines.push_back(sources.activeSlavesText.empty() ? kNoActiveSlavesLine
                                                             : sources.activeSlavesText);
            break;
        case kViewMeasuredValues:
            startOwnLines();
            for (int s = 0; s < kSlaveCount; ++s) {
                const UnitRegisters unit = sources.store.readUnit(s);
                // The copy in unit both decides whether the slave is listed, by channel 0 alone,
                // and supplies its line.
                if (unit.cells[0] != kNoValue) lines.push_back(storedSlaveLine(sources.store, s, unit));
            }
            break;
        case kViewAllValues:
            startOwnLines();
            for (int s = 0; s < kSlaveCount; ++s)
                lines.push_back(storedSlaveLine(sources.store, s, sources.store.readUnit(s)));
            break;
        case kViewControllerStatus:
            // With an empty address list the loop adds nothing, so the placeholder has to stay or
            // the view would be blank.
            if (!sources.addressList.empty()) lines.clear();
            for (const auto& address : sources.addressList) {
                const auto found = sources.controllers.find(address);
                lines.push_back(
                    controllerLine(address, found == sources.controllers.end() ? nullptr : &found->second));
            }
            break;
        case kViewModbusClients:
            lines = modbusClientsLines(sources.modbusClients, sources.serverActive);
            break;
        default: break;  // nothing selected
    }
    return view;
}

}  // namespace pelvan
