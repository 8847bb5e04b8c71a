/*
 * Judges the text of a setting field and words the complaint for the operator. settingProblem
 * tests in a fixed order (empty, not a whole number, too large, too small) and returns at the
 * first failure, so one message is given at a time. The messages join the label from settingLabel
 * with the hint from expected, and neither function keeps any state.
 */
#include "files/setting_checks.h"

#include "base/printable_text.h"
#include "base/trim.h"

#include <algorithm>
#include <charconv>

namespace pelvan {

namespace {

bool isDelay(SettingField field) {
    return field == SettingField::FirstConnectDelay || field == SettingField::ActiveConnectDelay ||
           field == SettingField::ReadDelay;
}

std::string expected(SettingField field) {
    return isDelay(field) ? "Wpisz liczbę milisekund od 1 do 3 600 000."
                          : "Wpisz numer portu od 1 do 65 535.";
}

}  // namespace

std::string settingLabel(SettingField field) {
    switch (field) {
        case SettingField::ControllerPort: return "Port sterowników (pole obok „Rozłącz.”)";
        case SettingField::FirstConnectDelay: return "Opóźnienie pierwszego łączenia.";
        case SettingField::ActiveConnectDelay: return "Opóźnienie aktywnego łączenia.";
        case SettingField::ReadDelay: return "Opóźnienie czytania pomiaru.";
        case SettingField::ModbusPort: return "Port: (serwer Modbus)";
    }
    return "";
}

std::string settingProblem(SettingField field, std::string_view text) {
    const std::string name = "„" + settingLabel(field) + "”";
    const std::string_view number = trimmed(text);
    if (number.empty()) return name + " jest puste. " + expected(field);
    // One leading sign is split off because std::from_chars does not accept a "+"; a second sign
    // fails the digit test below.
    const std::string_view digits =
        number.front() == '-' || number.front() == '+' ? number.substr(1) : number;
    // std::all_of is true for an empty range, so a lone "-" has to be refused by the emptiness
    // test.
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; });
    const std::string shown = "„" + printableText(text) + "”";
    if (!allDigits) return name + ": " + shown + " nie jest liczbą całkowitą. " + expected(field);
    const long long max = isDelay(field) ? kMaxDelayMs : kMaxPort;
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits were parsed without their sign, so "-70000" gives 70000; this flag keeps it from
    // being called too large.
    const bool negative = number.front() == '-' && value != 0;
    // On overflow std::from_chars leaves value at 0, so the error code must be tested too: without
    // it an unsigned number of 20 digits would be reported as too small.
    if (!negative && (ec == std::errc::result_out_of_range || value > max)) {
        return name + ": " + shown + " to za dużo. " + expected(field);
    }
    if (negative || value < 1) return name + ": " + shown + " to za mało. " + expected(field);
    return "";
}

}  // namespace pelvan
