#include "files/client_rules.h"

#include "base/errors.h"
#include "base/printable_text.h"
#include "base/path_text.h"
#include "base/text_file.h"
#include "base/trim.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace pelvan {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of `text`, split at runs of blanks.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && isBlank(text[at])) ++at;
        const std::size_t from = at;
        while (at < text.size() && !isBlank(text[at])) ++at;
        if (at > from) found.push_back(text.substr(from, at - from));
    }
    return found;
}

std::string inQuotes(std::string_view text) { return "„" + printableText(text) + "”"; }

// `address` with the bits after the first `prefixLength` cleared: its network.
IpAddress keptPrefix(IpAddress address, int prefixLength) {
    for (std::size_t bit = static_cast<std::size_t>(prefixLength); bit < 8 * address.size(); ++bit)
        address.bytes[bit / 8] = static_cast<uint8_t>(address.bytes[bit / 8] & ~(0x80 >> (bit % 8)));
    return address;
}

// An IPv4-mapped network ::ffff:a.b.c.d/n with n of 96 or more is the IPv4 network a.b.c.d/(n-96).
void unmapNetwork(ClientRule& rule) {
    const IpAddress unmapped = withoutIpv4Mapping(rule.network);
    if (unmapped.v4 == rule.network.v4 || rule.prefixLength < 96) return;
    rule.network = unmapped;
    rule.prefixLength -= 96;
}

// The address or network of a rule, or why it is none.
std::string parseNetwork(std::string_view text, ClientRule& rule) {
    const std::size_t slash = text.find('/');
    const std::string_view addressText = text.substr(0, slash);
    const auto address = parseIpAddress(addressText);
    if (!address)
        return inQuotes(addressText) + " nie jest adresem IPv4 (np. 10.1.2.3) ani IPv6 (np. fd00::5)";
    rule.network = *address;
    const int bits = static_cast<int>(8 * address->size());
    rule.prefixLength = bits;
    if (slash != std::string_view::npos) {
        const std::string_view prefix = text.substr(slash + 1);
        int length = -1;
        const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), length);
        if (prefix.empty() || error != std::errc() || end != prefix.data() + prefix.size() || length < 0 ||
            length > bits)
            return "długość prefiksu " + inQuotes(prefix) + " po „/” nie jest liczbą od 0 do " +
                   std::to_string(bits);
        rule.prefixLength = length;
    }
    if (const IpAddress network = keptPrefix(rule.network, rule.prefixLength); network != rule.network) {
        return "adres " + inQuotes(addressText) + " ma ustawione bity poza prefiksem /" +
               std::to_string(rule.prefixLength) + "; ta sieć to " + ipAddressText(network) + "/" +
               std::to_string(rule.prefixLength);
    }
    unmapNetwork(rule);
    return "";
}

}  // namespace

bool ClientRule::matches(const IpAddress& client) const {
    if (client.v4 != network.v4) return false;
    const std::size_t whole = static_cast<std::size_t>(prefixLength) / 8;
    if (!std::equal(network.bytes.begin(), network.bytes.begin() + static_cast<std::ptrdiff_t>(whole),
                    client.bytes.begin()))
        return false;
    const int rest = prefixLength % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (client.bytes[whole] & mask) == network.bytes[whole];
}

ClientRuleLine parseClientRuleLine(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') return {};
    const std::vector<std::string_view> parts = words(text);
    ClientRule rule{{}, 0, false, std::string(text)};
    if (const std::string problem = parseNetwork(parts[0], rule); !problem.empty()) return {{}, problem};
    if (parts.size() > 2 || (parts.size() == 2 && parts[1] != kWriteWord)) {
        const std::string_view after = text.substr(static_cast<std::size_t>(parts[1].data() - text.data()));
        return {{}, "po adresie może stać tylko słowo „zapis”, a stoi " + inQuotes(after)};
    }
    rule.mayWrite = parts.size() == 2;
    return {rule, ""};
}

ClientAccess ClientRules::accessOf(const IpAddress& client) const {
    if (!fileFound) return ClientAccess::readWrite;
    ClientAccess access = ClientAccess::refused;
    for (const ClientRule& rule : rules) {
        if (!rule.matches(client)) continue;
        if (rule.mayWrite) return ClientAccess::readWrite;
        access = ClientAccess::read;
    }
    return access;
}

ClientRules readClientRules(const std::string& path) {
    ClientRules found{path, false, {}};
    std::error_code ec;
    // Anything at the path, a broken link too, is read: only a file that is not there admits all.
    if (std::filesystem::symlink_status(pathFromText(path), ec).type() ==
        std::filesystem::file_type::not_found)
        return found;
    const std::vector<std::string> lines =
        readBoundedTextLines(path, {kMaxClientRulesBytes, kMaxClientRulesLines});
    found.fileFound = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ClientRuleLine parsed = parseClientRuleLine(lines[i]);
        if (!parsed.problem.empty()) {
            throw FileError("Plik klientów Modbus " + inQuotes(path) + ", wiersz " + std::to_string(i + 1) +
                            ": " + parsed.problem + ". Popraw ten wiersz albo go usuń.");
        }
        if (parsed.rule) found.rules.push_back(std::move(*parsed.rule));
    }
    return found;
}

}  // namespace pelvan
