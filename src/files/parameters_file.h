// The parameters file: the seven settings carried from one run to the next, one per line.
#pragma once

#include <string>

namespace pelvan {

// The texts of the window's setting fields, in file order. Nothing is checked here: a field
// that does not parse fails only where it is used.
struct Parameters {
    std::string controllerPort = "3999";      // line 1, Edit7
    std::string firstConnectDelay = "100";    // line 2, Edit9, ms
    std::string activeConnectDelay = "2000";  // line 3, Edit10, ms
    std::string readDelay = "5000";           // line 4, Edit11, ms
    std::string modbusPort = "3000";          // line 5, Edit4
    std::string address = "192.168.0.210";    // line 6, text of ComboBox3
    bool maxRegistersOff = false;             // line 7, CheckBox6: any nonzero integer checks it

    bool operator==(const Parameters&) const = default;
};

inline constexpr int kParametersLineCount = 7;

// Fills `fields` from the file at `path`, line by line in file order. A missing file puts
// the defaults into every field and returns false. A file that cannot be read throws
// FileError naming the file; a file with fewer than seven lines throws FileError (how many
// lines it has, and what to do) and one whose line 7 is not an integer throws ConversionError
// (line 7, its text and what to type there): in both cases the fields before the bad line
// already hold their new texts and the others keep what they held. These two messages are
// Polish and begin in lower case, for the caller to lead with the file's full path ("Plik
// ustawień „…” nie został wczytany przy starcie: ma 5 wierszy, …"). Messages show outside
// text as printableText does.
bool loadParameters(const std::string& path, Parameters& fields);

// Writes the seven lines ("1" or "0" on line 7) atomically and flushed to the disk, keeping
// the old file's permission bits; on failure throws FileError and the old file stays whole.
void saveParameters(const std::string& path, const Parameters& fields);

}  // namespace pelvan
