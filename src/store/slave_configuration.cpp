// The slave configuration file: per-slave and per-channel gain and offset.
//
//   slave 5 dT -0.4 sB 1.02     slave 5: offset -0.4, gain 1.02; slave 5 becomes current
//   k 3 sB 0.998 sC 0.15        channel 3 of the current slave: gain 0.998, offset 0.15
//
// A line containing "slave" is a slave line, any other a channel line. Keywords are found
// anywhere in a line (first occurrence); only the 200 characters after a keyword count.
#include "store/slave_configuration.h"

#include "base/errors.h"
#include "base/number_text.h"
#include "base/path_text.h"
#include "base/printable_text.h"
#include "base/text_file.h"
#include "base/trim.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pelvan {

namespace {

constexpr std::size_t kKeywordWindow = 200;
constexpr int kFirstChannelNumber = 1;    // the file numbers channels 1..16
constexpr int kFirstCalibratedSlave = 1;  // slave lines for 0 or 128 and above store nothing
// No current slave or channel yet (before the first slave line, the first "k"): numbers outside
// the tables, which store nothing, as a line that names such a number.
constexpr int kNoSlave = -1;
constexpr int kNoChannelNumber = kFirstChannelNumber - 1;

// The trimmed text of the 200 characters after the first `keyword` in `text`; empty when absent.
std::optional<std::string_view> textAfter(std::string_view text, std::string_view keyword) {
    const auto at = text.find(keyword);
    if (at == std::string_view::npos) return std::nullopt;
    return trimmed(text.substr(at + keyword.size(), kKeywordWindow));
}

// A value runs up to the next space or the end of the text.
std::string_view firstValue(std::string_view text) { return trimmed(text.substr(0, text.find(' '))); }

// The file read line by line into the tables. Channel lines while the current slave or channel
// is outside the tables store nothing (their numbers are still checked).
class ConfigurationReader {
public:
    explicit ConfigurationReader(CalibrationTables tables) : tables_(tables) {}

    // Applies one line; a number that does not convert throws ConversionError.
    void apply(std::string_view line) {
        if (const auto rest = textAfter(line, "slave")) {
            applySlaveLine(*rest);
        } else {
            applyChannelLine(line);
        }
    }

private:
    // `rest`: the text after "slave". The number becomes the current slave.
    void applySlaveLine(std::string_view rest) {
        const int n = parseInteger(firstValue(rest));
        slave_ = n;
        if (n < kFirstCalibratedSlave || n >= kSlaveCount) return;
        if (const auto v = textAfter(rest, "dT")) tables_.slaveOffset[n] = parseDecimal(firstValue(*v));
        if (const auto v = textAfter(rest, "sB")) tables_.slaveGain[n] = parseDecimal(firstValue(*v));
    }

    // A "k" number becomes the current channel; "sB" must follow the "k" when the line has one.
    void applyChannelLine(std::string_view line) {
        std::string_view gainText = line;
        if (const auto rest = textAfter(line, "k")) {
            channelNumber_ = parseInteger(firstValue(*rest));
            gainText = *rest;
        }
        if (const auto v = textAfter(gainText, "sB")) {
            const double gain = parseDecimal(firstValue(*v));  // checked even when stored nowhere
            if (double* cell = currentCell(tables_.channelGain)) *cell = gain;
        }
        if (const auto v = textAfter(line, "sC")) {
            const double offset = parseDecimal(firstValue(*v));
            if (double* cell = currentCell(tables_.channelOffset)) *cell = offset;
        }
    }

    // The cell of `table` for the current slave and channel; null when either is outside the tables.
    double* currentCell(double (&table)[kSlaveCount][kChannelCount]) const {
        const bool inside = slave_ >= 0 && slave_ < kSlaveCount && channelNumber_ >= kFirstChannelNumber &&
                            channelNumber_ < kFirstChannelNumber + kChannelCount;
        return inside ? &table[slave_][channelNumber_ - kFirstChannelNumber] : nullptr;
    }

    CalibrationTables tables_;
    int slave_ = kNoSlave;
    int channelNumber_ = kNoChannelNumber;
};

}  // namespace

void readSlaveConfiguration(const std::string& fileName, CalibrationTables tables) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(pathFromText(fileName), missing)) return;

    ConfigurationReader reader(tables);
    const std::vector<std::string> lines = readTextLines(fileName);
    for (size_t i = 0; i < lines.size(); ++i) {
        try {
            reader.apply(lines[i]);
        } catch (const ConversionError& e) {
            std::error_code ec;
            const std::filesystem::path full = std::filesystem::absolute(pathFromText(fileName), ec);
            throw ConversionError("Plik kalibracji „" + printableText(ec ? fileName : textFromPath(full)) +
                                  "”, wiersz " + std::to_string(i + 1) + ": " + e.what() +
                                  ". Popraw ten wiersz albo usuń plik (bez niego kalibracja jest domyślna).");
        }
    }
}

}  // namespace pelvan
