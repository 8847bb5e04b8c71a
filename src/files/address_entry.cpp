#include "files/address_entry.h"

#include "base/printable_text.h"
#include "net/ip_address.h"

#include <algorithm>
#include <cctype>

namespace pelvan {

namespace {

constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxLabel = 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool isLabel(std::string_view label) {
    return !label.empty() && label.size() <= kMaxLabel && label.front() != '-' && label.back() != '-' &&
           std::all_of(label.begin(), label.end(), [](char c) { return isLetterOrDigit(c) || c == '-'; });
}

}  // namespace

bool isIpv4Address(std::string_view text) {
    const auto address = parseIpAddress(text);
    return address && address->v4;
}

bool isIpv6Address(std::string_view text) {
    const auto address = parseIpAddress(text);
    return address && !address->v4;
}

bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > kMaxHostName) return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; })) return false;
    for (size_t from = 0;;) {
        const size_t dot = text.find('.', from);
        if (!isLabel(text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from)))
            return false;
        if (dot == std::string_view::npos) return true;
        from = dot + 1;
    }
}

std::string addressEntryProblem(std::string_view entry, const std::vector<std::string>& list) {
    if (entry.empty()) {
        return "Pole „Wybierz adres IP.” jest puste: wpisz adres IP lub nazwę sterownika i naciśnij „+”.";
    }
    const std::string shown = printableText(std::string(entry));
    // The comparison is exact, byte for byte, so "PLC1" and "plc1" count as two entries.
    if (std::find(list.begin(), list.end(), entry) != list.end()) {
        return "Adres " + shown + " jest już na liście adresów: nic nie dodano.";
    }
    if (!isIpv4Address(entry) && !isIpv6Address(entry) && !isHostName(entry)) {
        return "„" + shown +
               "” nie jest adresem IPv4 (np. 192.168.0.210), adresem IPv6 ani nazwą sterownika: "
               "popraw wpis w polu „Wybierz adres IP.”.";
    }
    return "";
}

}  // namespace pelvan
