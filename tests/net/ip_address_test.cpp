/*
 * Checks that address text is parsed and written back in one canonical form, that malformed text
 * gives no address, and that an IPv4-mapped IPv6 address reduces to plain IPv4.
 */
#include "net/ip_address.h"

#include <gtest/gtest.h>

using namespace pelvan;

TEST(IpAddress, TextToBytesAndBack) {
    struct Case {
        const char* text;
        const char* written;  // nullptr: no address
    } cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"010.001.002.003", "10.1.2.3"},
        {"0.0.0.0", "0.0.0.0"},
        {"::", "::"},
        {"::1", "::1"},
        {"FD00:0:0:0:0:0:0:5", "fd00::5"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // the longer run
        {"2001:db8:1:1:1:1:0:1", "2001:db8:1:1:1:1:0:1"},  // one zero group stays
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::ffff:10.1.2.3", "::ffff:a01:203"},
        {"10.1.2", nullptr},
        {"1:2:3:4:5:6:7:8:9", nullptr},
        {"1::2::3", nullptr},
        {"[::1]", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto address = parseIpAddress(c.text);
        if (!c.written) {
            EXPECT_FALSE(address) << c.text;
            continue;
        }
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(ipAddressText(*address), c.written) << c.text;
        EXPECT_EQ(parseIpAddress(ipAddressText(*address)), address) << c.text;
    }
}

TEST(IpAddress, AnIpv4ClientOfTheDualStackListenerIsIpv4) {
    EXPECT_EQ(withoutIpv4Mapping(*parseIpAddress("::ffff:127.0.0.3")), *parseIpAddress("127.0.0.3"));
    EXPECT_EQ(withoutIpv4Mapping(*parseIpAddress("::1")), *parseIpAddress("::1"));
    EXPECT_EQ(withoutIpv4Mapping(*parseIpAddress("::fffe:127.0.0.3")), *parseIpAddress("::fffe:7f00:3"));
    EXPECT_EQ(withoutIpv4Mapping(*parseIpAddress("127.0.0.3")), *parseIpAddress("127.0.0.3"));
}
