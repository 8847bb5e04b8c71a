/*
 * Converts addresses between text and bytes. Text is tried as IPv4 first, then as IPv6, where the
 * two sides of "::" are read apart and joined with zero groups between them. The first bad part
 * makes the whole result empty, so no half-read address gets out. Writing goes the other way, from
 * bytes to eight 16-bit groups to text, with the high byte of a group first in the bytes.
 */
#include "net/ip_address.h"

#include <algorithm>
#include <vector>

namespace pelvan {

namespace {

constexpr std::size_t kIpv6Groups = 8;
// ::ffff:0:0/96, where an IPv4 address stands in its last 4 bytes.
constexpr std::array<uint8_t, 12> kIpv4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits `text` at every `separator`; empty parts are kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        // Text without a separator, even empty text, gives one part, so the result is never empty;
        // "1." gives "1" and an empty part.
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

std::optional<std::array<uint8_t, 4>> parseIpv4(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, '.');
    if (parts.size() != 4) return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // The limit of three digits keeps the number below at 999 at most, so it cannot overflow
        // before the check against 255.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit))
            return std::nullopt;
        int value = 0;
        for (const char c : part) value = value * 10 + (c - '0');
        if (value > 255) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(value);
    }
    return bytes;
}

// The 16-bit groups of one side of "::" (or of a whole address without it); an IPv4 tail
// gives two. Nothing when a group is not valid.
std::optional<std::vector<uint16_t>> parseGroups(std::string_view side, bool mayEndInIpv4) {
    std::vector<uint16_t> values;
    // An empty side means no groups, as on the left of "::1"; an empty group beside a single colon
    // is refused further down.
    if (side.empty()) return values;
    const std::vector<std::string_view> groups = split(side, ':');
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string_view group = groups[i];
        if (mayEndInIpv4 && i + 1 == groups.size() && group.find('.') != std::string_view::npos) {
            const auto v4 = parseIpv4(group);
            if (!v4) return std::nullopt;
            values.push_back(static_cast<uint16_t>((*v4)[0] << 8 | (*v4)[1]));
            values.push_back(static_cast<uint16_t>((*v4)[2] << 8 | (*v4)[3]));
            continue;
        }
        if (group.empty() || group.size() > 4) return std::nullopt;
        int value = 0;
        for (const char c : group) {
            const int digit = hexValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        values.push_back(static_cast<uint16_t>(value));
    }
    return values;
}

std::optional<IpAddress> parseIpv6(std::string_view text) {
    std::vector<uint16_t> groups;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        const auto all = parseGroups(text, true);
        if (!all || all->size() != kIpv6Groups) return std::nullopt;
        groups = *all;
    } else {
        // Searching from gap + 1, not from past the pair, also refuses ":::".
        if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
        const auto before = parseGroups(text.substr(0, gap), false);
        const auto after = parseGroups(text.substr(gap + 2), true);
        // "::" has to stand for at least one group, so at most seven groups can be written beside
        // it.
        if (!before || !after || before->size() + after->size() >= kIpv6Groups) return std::nullopt;
        groups = *before;
        // For "fd00::5" there is one group on each side: the resize to 7 adds six zeros after
        // fd00, and the insert puts 5 last.
        groups.resize(kIpv6Groups - after->size(), 0);
        groups.insert(groups.end(), after->begin(), after->end());
    }
    IpAddress address{false, {}};
    for (std::size_t i = 0; i < kIpv6Groups; ++i) {
        address.bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
        address.bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
    }
    return address;
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
    // No text passes both parsers: an IPv4 part allows digits only, and IPv6 text needs a colon.
    if (const auto v4 = parseIpv4(text)) {
        IpAddress address{true, {}};
        std::copy(v4->begin(), v4->end(), address.bytes.begin());
        return address;
    }
    return parseIpv6(text);
}

std::string ipAddressText(const IpAddress& address) {
    const auto& b = address.bytes;
    if (address.v4) {
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
               std::to_string(b[3]);
    }
    std::array<unsigned, kIpv6Groups> groups{};
    for (std::size_t i = 0; i < kIpv6Groups; ++i)
        groups[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
    // The longest run of zero groups, the first of equal ones; a single zero group stays.
    std::size_t runAt = kIpv6Groups, runLength = 0;
    for (std::size_t i = 0; i < kIpv6Groups;) {
        std::size_t j = i;
        while (j < kIpv6Groups && groups[j] == 0) ++j;
        // In 1:0:0:2:0:0:0:3 the run of 2 at index 1 gives way to the run of 3 at index 4, and the
        // text is "1:0:0:2::3". Without a run of two, `runAt` stays 8, an index the writing loop
        // never reaches.
        if (j - i > runLength && j - i >= 2) runAt = i, runLength = j - i;
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < kIpv6Groups; ++i) {
        if (i == runAt) {
            text += "::";
            // One less than the run, as the loop's own ++i takes the last step.
            i += runLength - 1;
            continue;
        }
        // The "::" brings its own colons, so the group after it gets none.
        if (!text.empty() && text.back() != ':') text += ':';
        std::string group;
        // Digits come out lowest first, so each goes in front of the others; the test for an empty
        // group makes a zero group give "0".
        for (unsigned v = groups[i]; group.empty() || v != 0; v >>= 4)
            group.insert(group.begin(), kHex[v & 0xF]);
        text += group;
    }
    return text;
}

IpAddress withoutIpv4Mapping(const IpAddress& address) {
    if (address.v4 || !std::equal(kIpv4MappedPrefix.begin(), kIpv4MappedPrefix.end(), address.bytes.begin()))
        return address;
    // The bytes after the first four stay zero, as parseIpAddress() leaves them: operator==
    // compares all 16, so the same address from either source is equal.
    IpAddress v4{true, {}};
    std::copy(address.bytes.begin() + 12, address.bytes.end(), v4.bytes.begin());
    return v4;
}

}  // namespace pelvan
