/*
 * Keeps the settings as plain lines of text. One table of member pointers, kTextFields, drives
 * both loading and saving, so the two cannot disagree about the order of the text lines; the check
 * box follows them as the last line. Loading ends in one of three ways: defaults for a missing
 * file, an exception after a partial fill, or a complete fill.
 */
#include "files/parameters_file.h"

#include "base/errors.h"
#include "base/number_text.h"
#include "base/path_text.h"
#include "base/text_file.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelvan {

namespace {

// Lines 1 to 6, in file order; line 7 is the check box.
constexpr std::array<std::string Parameters::*, kParametersLineCount - 1> kTextFields = {
    &Parameters::controllerPort, &Parameters::firstConnectDelay, &Parameters::activeConnectDelay,
    &Parameters::readDelay,      &Parameters::modbusPort,        &Parameters::address,
};
constexpr size_t kCheckBoxLine = kTextFields.size();  // index of line 7

// "1 wiersz", "3 wiersze", "5 wierszy": the noun as Polish puts it after the number.
std::string linesText(size_t count) {
    const size_t ones = count % 10;
    const size_t tens = count % 100 / 10;
    // The singular is for exactly 1, and the teens are an exception to the 2 to 4 rule: 22 gives
    // "wiersze", but 12 and 112 have tens == 1 and give "wierszy", as does 21.
    const char* noun = count == 1 ? "wiersz" : (ones >= 2 && ones <= 4 && tens != 1) ? "wiersze" : "wierszy";
    return std::to_string(count) + " " + noun;
}

bool isMissing(const std::string& path) {
    std::error_code ec;  // an error other than "not found" leaves the read to report it
    return !std::filesystem::exists(pathFromText(path), ec) && !ec;
}

}  // namespace

bool loadParameters(const std::string& path, Parameters& fields) {
    if (isMissing(path)) {
        fields = Parameters{};
        return false;
    }
    const std::vector<std::string> lines = readTextLines(path);
    if (lines.size() < kParametersLineCount) {
        // At most six lines get here, so the index stays inside kTextFields and the check box is
        // not touched.
        for (size_t i = 0; i < lines.size(); ++i) fields.*kTextFields[i] = lines[i];
        throw FileError(
            "ma " + linesText(lines.size()) + ", a powinien mieć " + std::to_string(kParametersLineCount) +
            ", po jednym na ustawienie. Uzupełnij brakujące wiersze albo usuń plik: program przyjmie "
            "wtedy ustawienia domyślne.");
    }
    // Lines beyond the seventh are ignored.
    for (size_t i = 0; i < kTextFields.size(); ++i) fields.*kTextFields[i] = lines[i];
    try {
        fields.maxRegistersOff = parseInteger(lines[kCheckBoxLine]) != 0;
    } catch (const ConversionError& e) {
        // Rethrown to put the line number in front of the parser's message; the index is
        // zero-based, hence the + 1.
        throw ConversionError("wiersz " + std::to_string(kCheckBoxLine + 1) + ": " + e.what() +
                              ". Wpisz w nim 0 "
                              "(maksima wysyłane klientom Modbus) albo 1 (niewysyłane).");
    }
    return true;
}

void saveParameters(const std::string& path, const Parameters& fields) {
    std::vector<std::string> lines;
    for (const auto field : kTextFields) lines.push_back(fields.*field);
    // Must come after the loop, since loading looks for this value at kCheckBoxLine.
    lines.push_back(fields.maxRegistersOff ? "1" : "0");
    writeTextLinesDurably(path, lines);
}

}  // namespace pelvan
