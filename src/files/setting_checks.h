// The setting fields' rules, checked where the operator types: a field's text is valid when it is
// a whole number in the field's range. The value is still parsed where it is used.
#pragma once

#include <string>
#include <string_view>

namespace pelvan {

enum class SettingField {
    ControllerPort,      // line 1 of the parameters file
    FirstConnectDelay,   // line 2
    ActiveConnectDelay,  // line 3
    ReadDelay,           // line 4
    ModbusPort,          // line 5
};

inline constexpr long long kMaxDelayMs = 3'600'000;
inline constexpr long long kMaxPort = 65'535;

// The field as the operator sees it: its label ("Opóźnienie czytania pomiaru.") or, for a field
// without one, what it is and where.
std::string settingLabel(SettingField field);

// Why `text` is not a valid value of `field`, in Polish, naming the field and saying what to type;
// "" when it is valid. Delays: whole milliseconds from 1 to 3 600 000; ports 1 to 65 535.
// Blanks around the number are allowed.
std::string settingProblem(SettingField field, std::string_view text);

// While polling runs, a field whose text the polling cannot take leaves `valueInForce` in force;
// this says so, e.g. "Opóźnienie czytania pomiaru.: „5O00” nie jest liczbą; odpytywanie używa
// nadal 5000 ms." (a port: "... używa nadal portu 3999.").
std::string keptSettingNotice(SettingField field, std::string_view text, long long valueInForce);

}  // namespace pelvan
