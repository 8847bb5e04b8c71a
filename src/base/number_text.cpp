/*
 * Converts text to numbers and back around one decimal separator shared by the whole process.
 * parseDecimal turns that separator into '.' for std::from_chars, and formatGeneral puts it back
 * after snprintf; integers do not use it. Reading the environment switches the process's locale
 * for a moment, so it belongs before other threads start.
 */
#include "base/number_text.h"

#include "base/errors.h"
#include "base/printable_text.h"
#include "base/trim.h"

#include <atomic>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <limits>
#include <system_error>

namespace pelvan {

namespace {

// Atomic, because threads may convert numbers while another sets it.
std::atomic<char> separator{'.'};

}  // namespace

void initDecimalSeparatorFromEnvironment() {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the next setlocale call may overwrite the returned text.
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "")) {
        const lconv* conv = std::localeconv();
        // A separator of more than one byte does not fit a char, so the current one stays.
        if (conv && conv->decimal_point && conv->decimal_point[0] && !conv->decimal_point[1])
            separator = conv->decimal_point[0];
    }
    // Our own parsing and formatting never rely on the C library's locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

void setDecimalSeparator(char sep) { separator = sep; }
char decimalSeparator() { return separator; }

int parseInteger(std::string_view text) {
    std::string_view t = trimmed(text);
    // from_chars rejects a leading '+', so it is removed here. "+-5" keeps its plus and therefore
    // fails.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Checking the end rejects trailing text such as "12a"; `ec` also reports overflow.
    if (t.empty() || ec != std::errc{} || end != t.data() + t.size())
        throw ConversionError("'" + printableText(text) + "' is not a valid integer value");
    return value;
}

int parseIntegerField(std::string_view text, int min, int max, std::string_view field,
                      std::string_view expected) {
    int value = 0;
    bool valid = true;
    try {
        value = parseInteger(text);
    } catch (const ConversionError&) {
        valid = false;
    }
    if (!valid || value < min || value > max) {
        throw ConversionError(std::string(field) + ": '" + printableText(text) + "' is not " +
                              std::string(expected) + ".");
    }
    return value;
}

double parseDecimal(std::string_view text) {
    // Read once, so a change during the call cannot mix two separators.
    const char sep = separator;
    std::string t(trimmed(text));
    bool valid = !t.empty();
    for (char& ch : t) {
        if (ch == sep)
            ch = '.';
        else if (ch == '.' || ch == ',')
            valid = false;  // a separator not of this locale
    }
    const char* first = t.data();
    if (t.size() > 1 && t.front() == '+' && t[1] != '-') ++first;
    // With ',' as separator "-,5" has become "-.5": the sign is skipped, `lead` is '.', and the
    // result is -0.5.
    const char lead = first < t.data() + t.size() && *first == '-' ? first[1] : *first;
    if (!(lead >= '0' && lead <= '9') && lead != '.') valid = false;  // no "inf" or "nan"
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
    if (!valid || ec != std::errc{} || end != t.data() + t.size())
        throw ConversionError("'" + printableText(text) + "' is not a valid floating point value");
    return value;
}

std::string formatGeneral(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string out;
    for (const char* p = buffer; *p; ++p) {
        if (*p == '.') {
            out += separator;
        } else if (*p == 'E') {  // "1E+20" -> "1E20", "1E-05" -> "1E-5"
            // For "1E-05" the minus is kept and zeros are skipped while another digit follows,
            // leaving "1E-5".
            out += 'E';
            ++p;
            if (*p == '-') out += '-';
            ++p;
            while (*p == '0' && p[1]) ++p;
            out += p;
            break;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace pelvan
