/*
 * Turns a controller's configuration into the bytes of one reply, with a summary that lists the
 * faults put in. Each channel's reading becomes a raw number through the encoder for the record
 * type and cold junction, then a text field appended to the slave's record. buildReply puts the
 * parts together in wire order: junk, random bytes, empty lines, header, records, and last the
 * cuts at the end. Nothing is kept between calls, so the caller counts the requests and supplies
 * the elapsed seconds.
 */
#include "reply.h"

#include "channel_encoding.h"

#include <random>

namespace pelvan::sim {

namespace {

constexpr int kDigitBase = 48;
constexpr char kTypeCSecondChar = 'K';  // offset 1 (from 0) of a type 'c' record, not decoded
constexpr uint32_t kRandomSeed = 1;     // the same random bytes for every reply

int16_t rawReading(const ControllerConfig& config, const ChannelEncoder& encoder, int slave, int channel,
                   double seconds) {
    const ChannelSetting reading = channelReading(config, slave, channel, seconds);
    switch (reading.kind) {
        case ChannelSetting::Kind::NoSensor: return kNoSensorRaw;
        case ChannelSetting::Kind::UnderRange: return encoder.underRangeRaw();
        case ChannelSetting::Kind::OverRange: return encoder.overRangeRaw();
        case ChannelSetting::Kind::Temperature: break;
    }
    return encoder.rawFor(reading.celsius);
}

std::string plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

std::string headerLine(const ControllerConfig& config) {
    if (config.faults.hasHeader) return config.faults.header;
    // The count is one character, not a decimal number: 12 slaves give 48 + 12 = 60, which is '<'.
    // A faulty count replaces just this character, while a faulty header above replaces the whole
    // line.
    const char count = config.faults.hasHeaderCount ? config.faults.headerCount
                                                    : static_cast<char>(kDigitBase + config.slaves);
    std::string line = "R ";
    line += count;
    line += static_cast<char>(kDigitBase + config.lines);
    return line + "'C;" + std::to_string(config.firstSlave) + ";";
}

std::string recordLine(const ControllerConfig& config, int slave, double seconds) {
    const ChannelEncoder& encoder = channelEncoder(config.type, config.coldJunction);
    std::string line(1, config.type);
    if (config.type == 'c') line += kTypeCSecondChar;
    if (config.type != 'T') line += encodeColdJunctionField(config.coldJunction);
    for (int channel = 1; channel <= kChannels; ++channel)
        line += encodeChannelField(rawReading(config, encoder, slave, channel, seconds));
    return line;
}

std::string secondLine(int slave) { return "L2 slave " + std::to_string(slave); }

Reply buildReply(const ControllerConfig& config, int request, double seconds) {
    const Faults& f = config.faults;
    const std::string end = config.lfOnly ? "\n" : "\r\n";
    Reply reply;
    const auto junkLine = [](int k) { return "junk line " + std::to_string(k); };

    // With 3 junk lines, requests 1 to 3 each get one junk line and nothing else, and request 4 is
    // the first to get a header. The early return also skips the closing and line end faults
    // below.
    if (f.junkMode == JunkMode::PerRequest && request <= f.junkLines) {
        reply.bytes = junkLine(request) + end;
        reply.summary = "junk line " + std::to_string(request) + " of " + std::to_string(f.junkLines);
        return reply;
    }
    std::string notes;
    if (f.junkMode == JunkMode::Burst && f.junkLines > 0) {
        for (int k = 1; k <= f.junkLines; ++k) reply.bytes += junkLine(k) + end;
        notes += ", " + plural(f.junkLines, "junk line") + " first";
    }
    if (f.randomBytes > 0) {
        // Seeded anew in each call, so the bytes don't depend on earlier replies.
        std::mt19937 random(kRandomSeed);
        for (int i = 0; i < f.randomBytes; ++i) reply.bytes += static_cast<char>(random() & 0xFF);
        reply.bytes += end;
        notes += ", " + plural(f.randomBytes, "random byte") + " first";
    }
    for (int i = 0; i < f.emptyLines; ++i) reply.bytes += end;
    if (f.emptyLines > 0) notes += ", " + plural(f.emptyLines, "empty line") + " before the header";

    const std::string header = headerLine(config);
    reply.bytes += header + end;
    int records = config.slaves;
    // A negative value turns this fault off, and a value of at least `slaves` has no effect. Zero
    // sends the header alone and then closes.
    if (f.closeAfterRecords >= 0 && f.closeAfterRecords < config.slaves) {
        records = f.closeAfterRecords;
        reply.close = true;
    }
    for (int i = 0; i < records; ++i) {
        reply.bytes += recordLine(config, config.firstSlave + i, seconds) + end;
        if (config.lines > 1) reply.bytes += secondLine(config.firstSlave + i) + end;
    }
    if (reply.close) {
        notes += ", closed after " + plural(records, "record");
        if (f.closeMidLine) {
            // The cut record belongs to the next slave, which is still a configured one because
            // `records` is below `slaves` here. A 65-character type 'T' line is cut to 32
            // characters.
            const std::string cut = recordLine(config, config.firstSlave + records, seconds);
            reply.bytes += cut.substr(0, cut.size() / 2);
            notes += " and half a line";
        }
    }
    // A reply that stops in the middle of a line has no end to remove, so it stays as it is and
    // the summary doesn't mention this fault.
    if (f.noLineEnd && reply.bytes.ends_with(end)) {
        reply.bytes.resize(reply.bytes.size() - end.size());
        notes += ", last line without end";
    }
    reply.summary = "header \"" + header + "\", " + plural(records, "record") + " of type " +
                    std::string(1, config.type) + notes;
    return reply;
}

}  // namespace pelvan::sim
