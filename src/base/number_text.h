// Numbers as text: integers, and real numbers with the regional decimal separator.
#pragma once

#include <string>
#include <string_view>

namespace pelvan {

// The decimal separator of the environment's LC_NUMERIC, read once at start ('.' until then).
void initDecimalSeparatorFromEnvironment();
void setDecimalSeparator(char separator);
char decimalSeparator();

// Decimal integer with optional sign and surrounding blanks; throws ConversionError otherwise,
// whose message quotes `text` as printableText shows it.
int parseInteger(std::string_view text);
// The integer in a setting field's `text` when it lies in min..max; otherwise throws
// ConversionError "<field>: '<text>' is not <expected>." (the text as printableText shows it).
int parseIntegerField(std::string_view text, int min, int max, std::string_view field,
                      std::string_view expected);
// Real number written with the regional decimal separator; throws ConversionError otherwise,
// whose message quotes `text` as printableText shows it.
double parseDecimal(std::string_view text);
// General form: shortest text with at most 15 significant digits, regional separator.
std::string formatGeneral(double value);

}  // namespace pelvan
