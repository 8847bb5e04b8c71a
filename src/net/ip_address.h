// An IPv4 or IPv6 address as bytes: read from its text form, written as text, and with the
// IPv4 address that an IPv4 client carries on a dual-stack listener taken out of its IPv6 form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelvan {

struct IpAddress {
    bool v4 = true;
    std::array<uint8_t, 16> bytes{};  // network order; an IPv4 address in the first 4

    std::size_t size() const { return v4 ? 4 : 16; }
    bool operator==(const IpAddress&) const = default;
};

// Four decimal numbers 0..255 separated by dots ("192.168.0.10"), or an IPv6 address: eight
// groups of 1..4 hex digits separated by colons, one "::" for a run of zero groups, the last two
// groups optionally written as an IPv4 address. Nothing else (no zone, no brackets, no blanks).
std::optional<IpAddress> parseIpAddress(std::string_view text);

// "10.1.2.3"; IPv6 in its short form: lower-case hex, the longest run of two or more zero
// groups as "::" ("fd00::5", "::1").
std::string ipAddressText(const IpAddress& address);

// The IPv4 address a.b.c.d of an IPv4-mapped IPv6 address ::ffff:a.b.c.d, as a dual-stack
// listener sees an IPv4 client; any other address unchanged.
IpAddress withoutIpv4Mapping(const IpAddress& address);

}  // namespace pelvan
