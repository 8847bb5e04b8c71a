// What "+" accepts into the address list: a numeric IPv4 or IPv6 address or a host name, once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelvan {

// Four decimal numbers 0..255 separated by dots ("192.168.0.10"), nothing else.
bool isIpv4Address(std::string_view text);
// An IPv6 address in text form: eight groups of 1..4 hex digits separated by colons, one "::"
// for a run of zero groups, the last two groups optionally written as an IPv4 address.
bool isIpv6Address(std::string_view text);
// A host name: dot-separated labels of 1..63 letters, digits and hyphens, neither beginning nor
// ending with a hyphen, 253 characters at most, and not all digits and dots (that would be an
// IPv4 address, checked as one).
bool isHostName(std::string_view text);

// Why the trimmed field text `entry` cannot join `list`, in Polish, for the operator; "" when it
// can. Refused: an empty entry, an entry already in the list, and text that is neither an
// address nor a host name.
std::string addressEntryProblem(std::string_view entry, const std::vector<std::string>& list);

}  // namespace pelvan
