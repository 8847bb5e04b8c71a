/*
 * Checks, without opening a socket, what the simulator would send and how it reads its settings.
 * The reply tests fill a ControllerConfig, pass it to buildReply with a request number and cut the
 * returned bytes back into lines to compare counts, lengths and text. Temperatures go through the
 * decoder in record_decoder.h, so the encoder is not measured against itself. The settings tests
 * write INI text to a scratch file, load it and look at the resulting configs or at the error
 * message.
 */
#include "controller_config.h"
#include "record_decoder.h"
#include "reply.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace pelvan::sim;

namespace {

// The header as the gateway reads it: positions counted from 1.
struct ParsedHeader {
    int recordCount;
    int lineCountDigit;
    int firstSlave;
};

// Subtracts 48 from the two digit characters and takes the first slave from the text after the
// mark: "R 21'C;5;" gives 2, 1 and 5. Without the mark the number is looked for from the third
// character on. The checks are EXPECT because ASSERT needs a function that returns void.
ParsedHeader parseHeader(const std::string& line) {
    EXPECT_GE(line.size(), 4u);
    EXPECT_EQ(line[0], 'R');
    const size_t mark = line.find("'C;");
    const std::string after = mark == std::string::npos ? line.substr(2, 10) : line.substr(mark + 3, 10);
    return {line[2] - 48, line[3] - 48, std::stoi(after.substr(0, after.find(';')))};
}

// Cuts at each LF and drops one CR before it, so "a\r\n\r\nb" gives "a", "" and "b". The flag
// turns false at an LF without a CR; an unfinished last line does not change it.
std::vector<std::string> splitCrLf(const std::string& bytes, bool* allCrLf = nullptr) {
    std::vector<std::string> lines;
    size_t start = 0;
    if (allCrLf) *allCrLf = true;
    for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = bytes.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        else if (allCrLf)
            *allCrLf = false;
        lines.push_back(line);
    }
    if (start < bytes.size()) lines.push_back(bytes.substr(start));  // a line without end
    return lines;
}

// Sets the three values that show in the header; the other settings keep their defaults, and tests
// rely on some of them, such as type 'V' and CR LF line ends.
ControllerConfig plant(int firstSlave, int slaves, int lines) {
    ControllerConfig config;
    config.firstSlave = firstSlave;
    config.slaves = slaves;
    config.lines = lines;
    return config;
}

TEST(Header, FieldsSitWhereTheGatewayReadsThem) {
    EXPECT_EQ(headerLine(plant(5, 2, 1)), "R 21'C;5;");
    const struct {
        int first, slaves, lines;
    } cases[] = {{5, 2, 1}, {5, 2, 2}, {12, 9, 1}, {127, 0, 2}, {0, 1, 1}};
    for (const auto& c : cases) {
        const ParsedHeader h = parseHeader(headerLine(plant(c.first, c.slaves, c.lines)));
        EXPECT_EQ(h.recordCount, c.slaves);
        EXPECT_EQ(h.lineCountDigit, c.lines);
        EXPECT_EQ(h.firstSlave, c.first);
    }
    ControllerConfig bad = plant(5, 2, 1);
    bad.faults.hasHeaderCount = true;
    // ':' follows '9' in ASCII, so a reader that subtracts 48 gets a count of 10.
    bad.faults.headerCount = ':';
    EXPECT_EQ(headerLine(bad), "R :1'C;5;");
    // The whole-header override wins over headerCount, which is still set here.
    bad.faults.hasHeader = true;
    bad.faults.header = "R1";
    EXPECT_EQ(headerLine(bad), "R1");
}

TEST(Reply, HeaderThenRecordsWithSecondLines) {
    ControllerConfig config = plant(5, 2, 2);
    config.type = 'c';
    bool crlf = false;
    const auto lines = splitCrLf(buildReply(config, 1, 0.0).bytes, &crlf);
    EXPECT_TRUE(crlf);
    // One header plus two slaves with two lines each: 1 + 2 * 2 = 5. ASSERT stops here because the
    // indexes below need all five.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "R 22'C;5;");
    EXPECT_EQ(lines[1].size(), 70u);
    EXPECT_EQ(lines[2], "L2 slave 5");
    EXPECT_EQ(lines[3].size(), 70u);
    EXPECT_EQ(lines[4], "L2 slave 6");

    config.lfOnly = true;
    config.lines = 1;
    const std::string bytes = buildReply(config, 1, 0.0).bytes;
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_EQ(splitCrLf(bytes).size(), 3u);
}

TEST(Reply, RecordLengthsByType) {
    for (char type : std::string(kRecordTypes)) {
        ControllerConfig config;
        config.type = type;
        // Sixteen channels of four characters make 64. In front of them stand 1 character for 'T',
        // 6 for 'c' and 5 for the others.
        const size_t expected = type == 'T' ? 65 : type == 'c' ? 70 : 69;
        EXPECT_EQ(recordLine(config, 0, 0.0).size(), expected) << type;
    }
}

TEST(Reply, SlavesGetTheirOwnValues) {
    ControllerConfig config = plant(7, 3, 1);
    // The steps count from the first served slave and from channel index 0. For slave 9 (i = 2)
    // and c = 15 the value is 30 + 200 + 15 = 245.0 degrees, so 2450 tenths.
    config.temperature = {ChannelSetting::Kind::Temperature, 30.0};
    config.slaveStep = 100.0;
    config.channelStep = 1.0;
    const auto lines = splitCrLf(buildReply(config, 1, 0.0).bytes);
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const auto decoded = sim_test::decodeRecord(lines[1 + i]);
        for (int c = 0; c < kChannels; ++c) {
            // Type 'V' steps 0.19 degrees per count: within one count of the wanted tenths.
            EXPECT_NEAR(*decoded.tenths[c], 300 + 1000 * i + 10 * c, 2) << i << " " << c;
        }
    }
}

TEST(Reply, BurstJunkAndEmptyLinesPrecedeTheHeaderOnEveryRequest) {
    ControllerConfig config = plant(0, 1, 1);
    config.faults.junkLines = 2;
    config.faults.emptyLines = 28;
    // Different request numbers show that burst faults are not used up by the first reply. The
    // header follows 2 junk and 28 empty lines, so it is at index 30.
    for (int request : {1, 2, 5}) {
        const auto lines = splitCrLf(buildReply(config, request, 0.0).bytes);
        ASSERT_EQ(lines.size(), 2u + 28u + 2u);
        EXPECT_EQ(lines[0], "junk line 1");
        EXPECT_EQ(lines[1], "junk line 2");
        for (int i = 2; i < 30; ++i) EXPECT_EQ(lines[i], "");
        EXPECT_EQ(lines[30][0], 'R');
    }
}

TEST(Reply, PerRequestJunkAnswersEachRequestWithOneLineUntilAllAreSent) {
    ControllerConfig config = plant(0, 1, 1);
    config.faults.junkLines = 3;
    config.faults.junkMode = JunkMode::PerRequest;
    // Up to request number junkLines the junk line is the whole reply, with no header behind it;
    // from request 4 on the normal reply comes.
    for (int request = 1; request <= 3; ++request)
        EXPECT_EQ(buildReply(config, request, 0.0).bytes, "junk line " + std::to_string(request) + "\r\n");
    for (int request : {4, 9}) {
        const auto lines = splitCrLf(buildReply(config, request, 0.0).bytes);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "R 11'C;0;");
    }
}

TEST(Reply, ClosingMidReply) {
    ControllerConfig config = plant(0, 3, 2);
    // The limit counts whole records, so the second line of the first record still goes out before
    // the close.
    config.faults.closeAfterRecords = 1;
    Reply reply = buildReply(config, 1, 0.0);
    EXPECT_TRUE(reply.close);
    EXPECT_EQ(splitCrLf(reply.bytes).size(), 3u);  // header, record, its second line
    EXPECT_TRUE(reply.bytes.ends_with("L2 slave 0\r\n"));

    // Adds the first half of the next record, 69 / 2 = 34 characters rounded down. splitCrLf
    // returns that piece as the fourth line.
    config.faults.closeMidLine = true;
    reply = buildReply(config, 1, 0.0);
    const auto lines = splitCrLf(reply.bytes);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], recordLine(config, 1, 0.0).substr(0, 34));
    EXPECT_FALSE(reply.bytes.ends_with("\n"));

    config.faults.closeAfterRecords = 3;  // not fewer than the records: no effect
    // closeMidLine is still set and must not cause a close by itself.
    EXPECT_FALSE(buildReply(config, 1, 0.0).close);
}

TEST(Reply, LastLineWithoutEndAndRandomBytes) {
    ControllerConfig config = plant(0, 2, 1);
    config.faults.noLineEnd = true;
    const Reply reply = buildReply(config, 1, 0.0);
    EXPECT_FALSE(reply.close);
    EXPECT_TRUE(reply.bytes.ends_with(recordLine(config, 1, 0.0)));

    config.faults.noLineEnd = false;
    config.faults.randomBytes = 500;
    const std::string first = buildReply(config, 1, 0.0).bytes;
    EXPECT_EQ(first, buildReply(config, 2, 0.0).bytes);  // the same bytes every time
    // A line end after the 500 bytes lets the header start a line of its own. The size is checked
    // first because substr throws when its start lies past the end.
    const std::string tail = "\r\n" + headerLine(config) + "\r\n";
    ASSERT_GT(first.size(), 500u + tail.size());
    EXPECT_EQ(first.substr(500, tail.size()), tail);
}

class ConfigFile : public ::testing::Test {
protected:
    std::string write(const std::string& text) {
        const std::string path = (scratch_ / "plant.ini").string();
        pelvan::test::writeBytes(path, text);
        return path;
    }
    // Returns the message of the ConfigError. "no error" contains none of the needles used below,
    // so bad input that loads makes the test fail.
    std::string loadError(const std::string& text) {
        try {
            loadConfigFile(write(text));
        } catch (const ConfigError& e) {
            return e.what();
        }
        return "no error";
    }
    pelvan::test::ScratchDirectory scratch_{"controller-sim"};
};

TEST_F(ConfigFile, SectionsKeysAndGroups) {
    const auto controllers =
        loadConfigFile(write("# a small plant\r\n"
                             "[controller]\r\n"
                             "address = 127.0.0.2\r\n"
                             "port = 4001\r\n"
                             "first-slave = 5\r\n"
                             "slaves = 2\r\n"
                             "type = v\r\n"
                             "lines = 2\r\n"
                             "cold-junction = 23.5\r\n"
                             "temperature = none\r\n"
                             "channel.16 = 61.5\r\n"
                             "slave.6.channel.1 = under\r\n"
                             "header = R 21'C;5;\r\n"
                             "junk-mode = per-request\r\n"
                             "\r\n"
                             "[controller]\n"
                             "  address = 127.0.0.254  \n"
                             "port = 0\n"
                             "count = 3\n"
                             "slaves = 8\n"
                             "line-end = lf\n"));
    ASSERT_EQ(controllers.size(), 2u);
    const ControllerConfig& a = controllers[0];
    EXPECT_EQ(a.address, "127.0.0.2");
    EXPECT_EQ(a.port, 4001);
    EXPECT_EQ(a.firstSlave, 5);
    EXPECT_EQ(a.type, 'v');
    EXPECT_EQ(a.lines, 2);
    EXPECT_DOUBLE_EQ(a.coldJunction, 23.5);
    EXPECT_EQ(a.temperature.kind, ChannelSetting::Kind::NoSensor);
    // Channels are keyed from 1, so 16 is the last one. Per-slave settings are keyed by slave
    // number and channel, not by the slave's index.
    EXPECT_DOUBLE_EQ(a.channels.at(16).celsius, 61.5);
    EXPECT_EQ(a.slaveChannels.at({6, 1}).kind, ChannelSetting::Kind::UnderRange);
    EXPECT_EQ(a.faults.header, "R 21'C;5;");  // ';' inside a value is no comment
    EXPECT_EQ(a.faults.junkMode, JunkMode::PerRequest);

    // The first section stays one controller and count = 3 makes three of the second. Their
    // addresses count up with a carry into the third byte, and the first slave moves on by slaves
    // = 8: 0, 8, 16.
    const auto expanded = expandGroups(controllers);
    ASSERT_EQ(expanded.size(), 4u);
    const char* addresses[] = {"127.0.0.254", "127.0.0.255", "127.0.1.0"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expanded[1 + i].address, addresses[i]);
        EXPECT_EQ(expanded[1 + i].firstSlave, 8 * i);
        EXPECT_EQ(expanded[1 + i].port, 0);
        EXPECT_TRUE(expanded[1 + i].lfOnly);
    }
}

TEST(ExamplePlant, LoadsAsShipped) {
    // A setting in the example that the loader does not accept fails here. Changing its number of
    // controllers, or the third one's address or type, means changing this test too.
    const auto controllers = expandGroups(loadConfigFile(CONTROLLER_SIM_EXAMPLE));
    ASSERT_EQ(controllers.size(), 3u);
    EXPECT_EQ(controllers[2].address, "127.0.0.4");
    EXPECT_EQ(controllers[2].type, 'c');
}

TEST_F(ConfigFile, ErrorsNameTheLineAndTheProblem) {
    const struct {
        const char* text;
        const char* needle;
    } cases[] = {
        {"[controller]\naddress = 192.168.0.210\n", "not an IPv4 loopback"},
        {"[controller]\naddress = localhost\n", "not an IPv4 loopback"},
        {"[controller]\nslaves = 10\n", ":2: slaves = '10': out of range 0..9"},
        {"[controller]\ntype = X\n", ":2: type"},
        {"[controller]\ncolour = red\n", ":2: unknown setting 'colour'"},
        {"[controller]\nport = 1\nport = 2\n", ":3: 'port' set twice"},
        {"port = 1\n", ":1: setting outside a [controller] section"},
        {"[plant]\n", ":1: unknown section"},
        {"[controller]\ntemperature = 20,5\n", "not a number"},
        {"[controller]\ncold-junction = -1\n", "out of range"},
        {"[controller]\nchannel.17 = 5\n", "out of range 1..16"},
        {"[controller]\nfirst-slave = 5\nslaves = 2\nslave.7.channel.1 = 5\n", "slave 7 is not served"},
        {"[controller]\naddress = 127.255.255.255\ncount = 2\n", "runs past"},
        {"# nothing\n", "no [controller] section"},
    };
    for (const auto& c : cases) {
        const std::string error = loadError(c.text);
        EXPECT_NE(error.find(c.needle), std::string::npos) << c.text << " -> " << error;
    }
    EXPECT_THROW(loadConfigFile("/nonexistent/controller-sim.ini"), ConfigError);
}

}  // namespace
