/*
 * Judges the text typed into a setting field and phrases the verdict in Polish. fault() trims the
 * text, checks its form, then compares the number with a maximum that depends on whether isDelay()
 * counts the field among the delays. settingProblem() and keptSettingNotice() both switch on that
 * verdict, so they work from the same rules. Nothing is stored between calls, and the converted
 * number is dropped once judged.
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

enum class Fault { None, Empty, NotANumber, TooLarge, TooSmall };

Fault fault(SettingField field, std::string_view text) {
    const std::string_view number = trimmed(text);
    if (number.empty()) return Fault::Empty;
    // One leading sign is split off because std::from_chars does not accept "+". A second one
    // stays among the digits, so "+-5" ends as NotANumber.
    const std::string_view digits =
        number.front() == '-' || number.front() == '+' ? number.substr(1) : number;
    // all_of is true for an empty range, so a lone "-" needs the separate empty test to be
    // refused.
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits) return Fault::NotANumber;
    const long long max = isDelay(field) ? kMaxDelayMs : kMaxPort;
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "-0" does not count as negative, but its value 0 still fails the lower limit and gives
    // TooSmall.
    const bool negative = number.front() == '-' && value != 0;
    // When the digits overflow, from_chars leaves value at 0; without the ec test a very long
    // positive number would be reported as TooSmall. For a port, "65536" exceeds 65535 and is
    // TooLarge.
    if (!negative && (ec == std::errc::result_out_of_range || value > max)) return Fault::TooLarge;
    if (negative || value < 1) return Fault::TooSmall;
    return Fault::None;
}

std::string expected(SettingField field) {
    // These limits are written out by hand: change them together with kMaxDelayMs and kMaxPort.
    return isDelay(field) ? "Wpisz liczbę milisekund od 1 do 3 600 000."
                          : "Wpisz numer portu od 1 do 65 535.";
}

}  // namespace

// The delay names repeat the captions of Label9, Label10 and Label13 in the window definition, so
// a caption changed there must be changed here too.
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
    const std::string shown = "„" + printableText(text) + "”";
    switch (fault(field, text)) {
        // A valid text falls through to the empty string, which TForm4::checkSetting takes as the
        // sign to clear the field's mark.
        case Fault::None: break;
        case Fault::Empty: return name + " jest puste. " + expected(field);
        case Fault::NotANumber: return name + ": " + shown + " nie jest liczbą całkowitą. " + expected(field);
        case Fault::TooLarge: return name + ": " + shown + " to za dużo. " + expected(field);
        case Fault::TooSmall: return name + ": " + shown + " to za mało. " + expected(field);
    }
    return "";
}

std::string keptSettingNotice(SettingField field, std::string_view text, long long valueInForce) {
    const std::string shown = "„" + printableText(text) + "”";
    std::string reason;
    switch (fault(field, text)) {
        case Fault::Empty: reason = " pole jest puste"; break;
        case Fault::NotANumber: reason = " " + shown + " nie jest liczbą"; break;
        case Fault::TooLarge: reason = " " + shown + " to za dużo"; break;
        case Fault::None:
        case Fault::TooSmall: reason = " " + shown + " to za mało"; break;
    }
    const std::string value = std::to_string(valueInForce);
    return settingLabel(field) + ":" + reason + "; odpytywanie używa nadal " +
           (isDelay(field) ? value + " ms." : "portu " + value + ".");
}

}  // namespace pelvan
