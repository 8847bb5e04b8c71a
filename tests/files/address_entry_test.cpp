/*
 * Checks, from tables of literal texts, how an entered address is classified and whether it may
 * join a list. The first test puts each text to all three classifiers, so a wrong yes fails as
 * surely as a wrong no. The second expects an empty problem text for an acceptable entry and a
 * given phrase for a refused one.
 */
#include "files/address_entry.h"

#include <gtest/gtest.h>

using namespace pelvan;

TEST(AddressEntry, KindsOfText) {
    struct Case {
        const char* text;
        bool ipv4, ipv6, hostName;
    } cases[] = {
        {"127.0.0.2", true, false, false},
        {"255.255.255.255", true, false, false},
        {"300.1.2.3", false, false, false},
        {"1.2.3", false, false, false},
        {"1.2.3.4.5", false, false, false},
        {"01.2.3.4", true, false, false},
        {"1..3.4", false, false, false},
        {"::1", false, true, false},
        {"fe80::1:2", false, true, false},
        {"2001:db8:0:0:0:0:0:1", false, true, false},
        {"2001:db8:0:0:0:0:0:1:2", false, false, false},
        {"::ffff:127.0.0.2", false, true, false},
        {"1::2::3", false, false, false},
        {"12345::1", false, false, false},
        {"sterownik-3", false, false, true},
        {"piec.zaklad.local", false, false, true},
        {"-piec", false, false, false},
        {"piec..local", false, false, false},
        {"http://127.0.0.3/", false, false, false},
        {"127.0.0.2 ", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIpv4Address(c.text), c.ipv4) << c.text;
        EXPECT_EQ(isIpv6Address(c.text), c.ipv6) << c.text;
        EXPECT_EQ(isHostName(c.text), c.hostName) << c.text;
    }
    // DNS allows 63 characters in a label, so this pair pins both sides of the limit.
    EXPECT_FALSE(isHostName(std::string(64, 'a'))) << "a label of 64 characters";
    EXPECT_TRUE(isHostName(std::string(63, 'a')));
}

TEST(AddressEntry, WhatPlusRefusesAndWhy) {
    const std::vector<std::string> list = {"127.0.0.2", "piec"};
    struct Case {
        const char* entry;
        // Only a fragment is matched, so the rest of the message may change.
        const char* reasonPart;  // nullptr: accepted
    } cases[] = {
        {"127.0.0.3", nullptr},
        {"::1", nullptr},
        {"suszarnia", nullptr},
        {"", "jest puste"},
        {"127.0.0.2", "jest już na liście"},
        {"piec", "jest już na liście"},
        {"300.1.2.3", "nie jest adresem"},
        {"http://127.0.0.3/", "nie jest adresem"},
    };
    for (const Case& c : cases) {
        const std::string problem = addressEntryProblem(c.entry, list);
        // Tested first because find() must not get a null pointer.
        if (c.reasonPart == nullptr)
            EXPECT_EQ(problem, "") << c.entry;
        else
            EXPECT_NE(problem.find(c.reasonPart), std::string::npos) << c.entry << ": " << problem;
    }
}
