/*
 * Decides by syntax alone whether a text may join the address list; no name is resolved and no
 * connection is tried. The checks cut the text into views with split and test each part, and the
 * IPv6 check calls the IPv4 one for a dotted tail. addressEntryProblem runs the checks in turn and
 * returns the first problem as a message, or an empty string when the entry is acceptable.
 */
#include "files/address_entry.h"

#include "base/printable_text.h"

#include <algorithm>
#include <cctype>

namespace pelvan {

namespace {

constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxLabel = 63;
constexpr int kIpv6Groups = 8;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The cast matters: a negative char passed to the <cctype> functions is undefined behaviour.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Splits `text` at every `separator`; empty parts are kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        // n separators give n + 1 parts, so "a..b" yields an empty middle part and "" yields one
        // empty part; the callers rely on this to refuse stray separators.
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

bool isHexGroup(std::string_view group) {
    return !group.empty() && group.size() <= 4 && std::all_of(group.begin(), group.end(), isHexDigit);
}

// The groups of one side of "::" (or of a whole address without it); an IPv4 tail counts as two.
// -1 when a group is not valid.
int countGroups(std::string_view side, bool mayEndInIpv4) {
    // An empty side is valid because "::" may stand at either end: "::1" has 0 groups before and 1
    // after.
    if (side.empty()) return 0;
    const std::vector<std::string_view> groups = split(side, ':');
    int count = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (isHexGroup(groups[i]))
            ++count;
        else if (mayEndInIpv4 && i + 1 == groups.size() && isIpv4Address(groups[i]))
            count += 2;
        else
            return -1;
    }
    return count;
}

}  // namespace

bool isIpv4Address(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, '.');
    if (parts.size() != 4) return false;
    return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
        // The three-digit limit also keeps `value` at 999 at most, so it cannot overflow. Leading
        // zeros pass: "010" counts as 10.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return false;
        int value = 0;
        for (const char c : part) value = value * 10 + (c - '0');
        return value <= 255;
    });
}

bool isIpv6Address(std::string_view text) {
    const size_t gap = text.find("::");
    if (gap == std::string_view::npos) return countGroups(text, true) == kIpv6Groups;
    // The search restarts one character on, not two, so that ":::" is refused as well as a second
    // "::" further along.
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    // An IPv4 tail may stand only at the very end of the address, so the side before the gap may
    // not have one.
    const int before = countGroups(text.substr(0, gap), false);
    const int after = countGroups(text.substr(gap + 2), true);
    return before >= 0 && after >= 0 && before + after < kIpv6Groups;
}

bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > kMaxHostName) return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; })) return false;
    const std::vector<std::string_view> labels = split(text, '.');
    return std::all_of(labels.begin(), labels.end(), [](std::string_view label) {
        return !label.empty() && label.size() <= kMaxLabel && label.front() != '-' && label.back() != '-' &&
               std::all_of(label.begin(), label.end(), [](char c) { return isLetterOrDigit(c) || c == '-'; });
    });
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
