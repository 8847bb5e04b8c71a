// The clients file (base name + "Klienci.txt"): which Modbus clients the server admits, and
// which of them may write the slaves' channel masks. One rule per line: an IPv4 or IPv6
// address, or a network in CIDR form ("10.1.2.0/24", "fd00::/64"), optionally followed by the
// word "zapis" (this client may write); blank lines and lines beginning with '#' are ignored.
#pragma once

#include "net/ip_address.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvan {

inline constexpr const char* kWriteWord = "zapis";
// The most the clients file may hold.
inline constexpr std::size_t kMaxClientRulesLines = 10000;
inline constexpr std::size_t kMaxClientRulesBytes = 1024 * 1024;

// What a Modbus client may do.
enum class ClientAccess {
    refused,    // no rule admits it: its connection is closed at once
    read,       // reads; a write of a mask gets exception 01
    readWrite,  // reads and writes the channel masks
};

struct ClientRule {
    IpAddress network;  // the bits after the prefix are zero; an IPv4-mapped one as IPv4
    int prefixLength;   // 0..32 for IPv4, 0..128 for IPv6; the whole address for one host
    bool mayWrite;      // "zapis"
    std::string text;   // the line as written, without blanks at its ends

    // True when `client` (an IPv4-mapped address as IPv4) lies in the network.
    bool matches(const IpAddress& client) const;
};

// One line of the file: a rule, nothing (a blank or comment line), or why it is neither.
struct ClientRuleLine {
    std::optional<ClientRule> rule;  // when the line is one
    std::string problem;             // in Polish, what is wrong; empty when nothing is
};
ClientRuleLine parseClientRuleLine(std::string_view line);

// The rules in force.
struct ClientRules {
    std::string path;        // the file's full path; empty when no file was named
    bool fileFound = false;  // without the file every client reads and writes
    std::vector<ClientRule> rules;

    // The most any rule that matches `client` gives it: read, readWrite when one of them says
    // "zapis", refused when none matches. Without the file: readWrite.
    ClientAccess accessOf(const IpAddress& client) const;
};

// The rules of the clients file at `path` (full path): no file there, none (fileFound false).
// Throws FileError when it cannot be read, is larger than the bounds above, or a line is no
// rule: the message says, in Polish, the file by its full path, the line's number and what is
// wrong with it (the first bad line).
ClientRules readClientRules(const std::string& path);

}  // namespace pelvan
