// The clients file's lines and the addresses they are matched against: the input is a client
// address (a family byte, bit 0: IPv6, then 16 bytes) and one line of PelvanKlienci.txt. A line
// is a rule, nothing or a problem; a rule's network reads back from its text and holds itself;
// matching agrees with a bit-by-bit comparison; an address read from text writes back to it.
#include "files/client_rules.h"
#include "fuzz_temp_file.h"

#include <string>
#include <string_view>

using namespace pelvan;

namespace {

constexpr size_t kClientBytes = 17;

// The client lies in the rule's network, compared one bit at a time.
bool inNetwork(const ClientRule& rule, const IpAddress& client) {
    if (client.v4 != rule.network.v4) return false;
    for (int bit = 0; bit < rule.prefixLength; ++bit) {
        const auto byte = static_cast<size_t>(bit / 8);
        const int mask = 0x80 >> (bit % 8);
        if ((client.bytes[byte] & mask) != (rule.network.bytes[byte] & mask)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kClientBytes) return 0;
    IpAddress client{(data[0] & 1) == 0, {}};
    for (size_t i = 0; i < client.size(); ++i) client.bytes[i] = data[1 + i];
    const std::string_view line(reinterpret_cast<const char*>(data + kClientBytes), size - kClientBytes);

    if (const auto address = parseIpAddress(line)) {
        fuzz::require(parseIpAddress(ipAddressText(*address)) == address, "an address writes back to itself");
    }
    const ClientRuleLine parsed = parseClientRuleLine(line);
    fuzz::require(!(parsed.rule && !parsed.problem.empty()), "a rule or a problem, not both");
    if (!parsed.rule) return 0;
    const ClientRule& rule = *parsed.rule;
    fuzz::require(rule.prefixLength >= 0 && rule.prefixLength <= static_cast<int>(8 * rule.network.size()),
                  "the prefix fits the family");
    fuzz::require(rule.network == withoutIpv4Mapping(rule.network), "an IPv4-mapped network is IPv4");
    fuzz::require(rule.matches(rule.network), "a network holds its own address");
    fuzz::require(rule.matches(client) == inNetwork(rule, client), "matching compares the prefix's bits");
    for (size_t bit = static_cast<size_t>(rule.prefixLength); bit < 8 * rule.network.size(); ++bit)
        fuzz::require((rule.network.bytes[bit / 8] & (0x80 >> (bit % 8))) == 0, "no bit after the prefix");
    ClientRules rules{"PelvanKlienci.txt", true, {rule}};
    const ClientAccess access = rules.accessOf(client);
    fuzz::require(access == (!rule.matches(client) ? ClientAccess::refused
                             : rule.mayWrite       ? ClientAccess::readWrite
                                                   : ClientAccess::read),
                  "one rule gives what it says");
    return 0;
}
