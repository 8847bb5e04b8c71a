/*
 * Checks how a client's address is matched against text rules and how a file of such rules is
 * loaded. The first two tests stay in memory: lines go through parseClientRuleLine, and accessOf
 * is then asked for its verdict on an address. The file tests write bytes into a scratch directory
 * of their own and go through readClientRules. A wrong line is followed through both levels: the
 * parser returns a reason and no rule, and the loader turns that reason into a FileError naming
 * the path and the line.
 */
#include "files/client_rules.h"
#include "base/errors.h"
#include "files/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelvan;

namespace {

IpAddress address(const char* text) {
    const auto parsed = parseIpAddress(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? withoutIpv4Mapping(*parsed) : IpAddress{};
}

ClientRules rulesOf(const std::vector<const char*>& lines) {
    // The path is only a label here, since nothing is opened. The `true` says that a file was
    // found; with an empty rule list, that flag alone decides between everyone and nobody.
    ClientRules rules{"/plant/PelvanKlienci.txt", true, {}};
    for (const char* line : lines) {
        ClientRuleLine parsed = parseClientRuleLine(line);
        EXPECT_TRUE(parsed.problem.empty()) << line << ": " << parsed.problem;
        // Blank lines and comments come back with neither a problem nor a rule, so they add
        // nothing.
        if (parsed.rule) rules.rules.push_back(*parsed.rule);
    }
    return rules;
}

}  // namespace

TEST(ClientRules, WhatEachClientMayDo) {
    const ClientRules rules = rulesOf({
        "# SCADA writes the masks, the historian network only reads",
        "",
        "  10.1.2.5   zapis  ",
        "10.1.3.0/24",
        "172.16.0.0/12",
        "10.1.3.77\tzapis",
        "fd00:1::/64",
        "fd00:2::7 zapis",
        "::ffff:192.168.7.0/120",
        "0.0.0.1/32",
    });
    constexpr auto refused = ClientAccess::refused, read = ClientAccess::read,
                   write = ClientAccess::readWrite;
    struct Case {
        const char* client;
        ClientAccess access;
    } cases[] = {
        {"10.1.2.5", write},           // exact, with zapis
        {"10.1.2.6", refused},         // the next host
        {"10.1.3.0", read},            // a network's first and last address
        {"10.1.3.255", read},          //
        {"10.1.4.0", refused},         // just outside it
        {"10.1.3.77", write},          // in a read network, and named with zapis: it writes
        {"172.31.255.255", read},      // /12 ends inside a byte
        {"172.32.0.0", refused},       //
        {"::ffff:10.1.2.5", write},    // an IPv4 client of the dual-stack listener
        {"::ffff:10.1.3.9", read},     //
        {"::ffff:10.9.9.9", refused},  //
        {"fd00:1::abcd", read},        // IPv6 network
        {"fd00:1:0:0:ffff::1", read},  //
        {"fd00:1:0:1::1", refused},    //
        {"fd00:2::7", write},          // IPv6 host
        {"fd00:2::8", refused},        //
        {"192.168.7.200", read},       // a network written IPv4-mapped is the IPv4 one
        {"::a01:205", refused},        // 10.1.2.5's bytes as plain IPv6: another family
        {"0.0.0.1", read},             //
        {"::1", refused},              //
    };
    for (const Case& c : cases) EXPECT_EQ(rules.accessOf(address(c.client)), c.access) << c.client;

    EXPECT_EQ(ClientRules{}.accessOf(address("203.0.113.9")), write) << "without the file, everyone";
    EXPECT_EQ((ClientRules{"/plant/PelvanKlienci.txt", true, {}}.accessOf(address("10.1.2.5"))), refused)
        << "a file without rules admits nobody";
    EXPECT_EQ(rulesOf({"0.0.0.0/0"}).accessOf(address("198.51.100.1")), read);
    EXPECT_EQ(rulesOf({"0.0.0.0/0"}).accessOf(address("2001:db8::1")), refused);
    EXPECT_EQ(rulesOf({"::/0 zapis"}).accessOf(address("2001:db8::1")), write);
}

TEST(ClientRules, LinesThatAreNoRuleSayWhy) {
    struct Case {
        const char* line;
        const char* problem;
    } cases[] = {
        {"10.1.2.300", "„10.1.2.300” nie jest adresem IPv4 (np. 10.1.2.3) ani IPv6 (np. fd00::5)"},
        {"sterownik-3", "„sterownik-3” nie jest adresem IPv4 (np. 10.1.2.3) ani IPv6 (np. fd00::5)"},
        {"fe80::1%eth0", "„fe80::1%eth0” nie jest adresem IPv4 (np. 10.1.2.3) ani IPv6 (np. fd00::5)"},
        {"10.1.2.0/33", "długość prefiksu „33” po „/” nie jest liczbą od 0 do 32"},
        {"fd00::/129", "długość prefiksu „129” po „/” nie jest liczbą od 0 do 128"},
        {"10.1.2.0/", "długość prefiksu „” po „/” nie jest liczbą od 0 do 32"},
        {"10.1.2.0/2x", "długość prefiksu „2x” po „/” nie jest liczbą od 0 do 32"},
        {"10.1.2.0/-1", "długość prefiksu „-1” po „/” nie jest liczbą od 0 do 32"},
        {"10.1.2.5/24", "adres „10.1.2.5” ma ustawione bity poza prefiksem /24; ta sieć to 10.1.2.0/24"},
        {"fd00::1/64", "adres „fd00::1” ma ustawione bity poza prefiksem /64; ta sieć to fd00::/64"},
        {"10.1.2.5 write", "po adresie może stać tylko słowo „zapis”, a stoi „write”"},
        {"10.1.2.5 zapis # SCADA", "po adresie może stać tylko słowo „zapis”, a stoi „zapis # SCADA”"},
        {"10.1.2.5 ZAPIS", "po adresie może stać tylko słowo „zapis”, a stoi „ZAPIS”"},
    };
    for (const Case& c : cases) {
        const ClientRuleLine parsed = parseClientRuleLine(c.line);
        // The reason is compared in full because the loader puts it unchanged into its own
        // message.
        EXPECT_FALSE(parsed.rule) << c.line;
        EXPECT_EQ(parsed.problem, c.problem) << c.line;
    }
}

// A suite of its own, because GoogleTest does not let TEST and TEST_F share one suite name.
class ClientRulesFileTest : public test::TempDirTest {};

TEST_F(ClientRulesFileTest, WithoutTheFileEveryoneIsAdmitted) {
    const ClientRules rules = readClientRules(path("PelvanKlienci.txt"));
    EXPECT_FALSE(rules.fileFound);
    EXPECT_EQ(rules.path, path("PelvanKlienci.txt"));
    EXPECT_TRUE(rules.rules.empty());
}

TEST_F(ClientRulesFileTest, ReadsEveryRuleOfTheFileInOrder) {
    // The byte order mark stands right before the '#', so it must be dropped for the first line to
    // count as a comment. CRLF and LF endings are mixed, and no '\r' may remain in a rule's text.
    writeBytes("PelvanKlienci.txt",
               "\xEF\xBB\xBF# SCADA\r\n10.1.2.5 zapis\r\n\r\n   # historian\r\nfd00::/64\n");
    const ClientRules rules = readClientRules(path("PelvanKlienci.txt"));
    EXPECT_TRUE(rules.fileFound);
    ASSERT_EQ(rules.rules.size(), 2u);
    EXPECT_EQ(rules.rules[0].text, "10.1.2.5 zapis");
    EXPECT_TRUE(rules.rules[0].mayWrite);
    EXPECT_EQ(rules.rules[1].text, "fd00::/64");
    EXPECT_EQ(rules.rules[1].prefixLength, 64);
    EXPECT_FALSE(rules.rules[1].mayWrite);
}

TEST_F(ClientRulesFileTest, ABadLineRefusesTheWholeFileNamingFileAndLine) {
    writeBytes("PelvanKlienci.txt", "10.1.2.5 zapis\n# comment\n10.1.3.0/24 odczyt\n10.1.4.0/33\n");
    try {
        readClientRules(path("PelvanKlienci.txt"));
        FAIL() << "a bad line was taken";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Plik klientów Modbus „" + path("PelvanKlienci.txt") +
                                             "”, wiersz 3: po adresie może stać tylko słowo „zapis”, a stoi "
                                             "„odczyt”. Popraw ten wiersz albo go usuń.");
    }
}

TEST_F(ClientRulesFileTest, AFileThatCannotBeReadAdmitsNobody) {
    std::filesystem::create_directory(dir / "PelvanKlienci.txt");  // there, and no file to read
    EXPECT_THROW(readClientRules(path("PelvanKlienci.txt")), FileError);
    // One byte over the limit. The content would pass as a comment, so only the size can cause the
    // refusal.
    writeBytes("big.txt", std::string(kMaxClientRulesBytes + 1, '#'));
    EXPECT_THROW(readClientRules(path("big.txt")), FileError);
}
