/*
 * Turns text settings into checked controller descriptions and works out what a channel reads at a
 * given time. File lines and command-line options both go through applySetting, which checks one
 * value on its own and stores it in a ControllerConfig. validate then checks values that depend on
 * each other, so it has to wait until a whole section is known. expandGroups relies on that check,
 * because it counts addresses up from the group's first one. A refused setting leaves as a
 * ConfigError, to which loadConfigFile adds the file and line.
 */
#include "controller_config.h"

#include "base/errors.h"
#include "base/number_text.h"
#include "base/text_file.h"
#include "net/socket_calls.h"  // inet_pton and inet_ntop on both platforms

#include <cmath>
#include <functional>
#include <numbers>
#include <set>

namespace pelvan::sim {

namespace {

constexpr double kDriftPhasePerChannel = 0.4;  // radians between neighbouring channels

// Returns a view into the caller's text, so the result must not outlive that text. Text of blanks
// alone comes back empty. '\r' counts as a blank, so a carriage return left at the end of a line
// does no harm.
std::string_view trim(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Never returns, so boolean can end without a return statement and setters can use their value
// right after a check. A message reads: port = '70000': out of range 0..65535.
[[noreturn]] void fail(std::string_view key, std::string_view value, std::string_view wanted) {
    throw ConfigError(std::string(key) + " = '" + std::string(value) + "': " + std::string(wanted));
}

int integer(std::string_view key, std::string_view value, int min, int max) {
    int n = 0;
    try {
        n = parseInteger(value);
    } catch (const ConversionError&) {
        fail(key, value, "not an integer");
    }
    if (n < min || n > max)
        fail(key, value, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    return n;
}

double decimal(std::string_view key, std::string_view value) {
    double d = 0.0;
    try {
        d = parseDecimal(value);
    } catch (const ConversionError&) {
        fail(key, value, "not a number (use '.' as the decimal point)");
    }
    // NaN compares false with everything, so it would slip through the range checks that setters
    // such as cold-junction make afterwards.
    if (!std::isfinite(d)) fail(key, value, "not a finite number");
    return d;
}

bool boolean(std::string_view key, std::string_view value) {
    if (value == "yes" || value == "true" || value == "1" || value == "on") return true;
    if (value == "no" || value == "false" || value == "0" || value == "off") return false;
    fail(key, value, "expected yes or no");
}

ChannelSetting channelSetting(std::string_view key, std::string_view value) {
    using Kind = ChannelSetting::Kind;
    if (value == "none") return {Kind::NoSensor, 0.0};
    if (value == "under") return {Kind::UnderRange, 0.0};
    if (value == "over") return {Kind::OverRange, 0.0};
    return {Kind::Temperature, decimal(key, value)};
}

int channelNumber(std::string_view key, std::string_view digits) {
    return integer(key, digits, 1, kChannels);
}

bool isLoopback(const std::string& address, uint32_t* hostOrder = nullptr) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    const uint32_t value = ntohl(parsed.s_addr);
    if (hostOrder) *hostOrder = value;
    return (value >> 24) == 127;
}

using Setter = std::function<void(ControllerConfig&, std::string_view key, std::string_view value)>;

// One row serves both applySetting, which finds key and calls set, and settingsHelp, which prints
// key and help. A row with a null set is there for the help text alone.
struct Setting {
    const char* key;
    const char* help;
    Setter set;
};

// Built on the first call and shared from then on. The order of the rows is the order of the help
// text. A setter that can refuse a value does so before storing it, so a refused value leaves the
// config as it was.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"address", "IPv4 loopback address to listen on (127.x.y.z), default 127.0.0.1",
         [](ControllerConfig& c, std::string_view, std::string_view v) { c.address = v; }},
        {"port", "TCP port, default 3999; 0: one free port shared by all with port 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.port = static_cast<uint16_t>(integer(k, v, 0, 65535));
         }},
        {"count", "N controllers on consecutive addresses from `address`, default 1",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.count = integer(k, v, 1, kMaxGroupSize);
         }},
        {"first-slave", "slave number of the first record, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.firstSlave = integer(k, v, 0, kMaxFirstSlave);
         }},
        {"slaves", "records per reply, 0..9, default 1",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.slaves = integer(k, v, 0, kMaxSlaves);
         }},
        {"type", "record type letter: T c V C v D A, default V",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             // The size test comes first because v may be empty and v[0] needs a character. Case
             // matters: 'v' and 'V' are separate types, while 't' is refused.
             if (v.size() != 1 || std::string_view(kRecordTypes).find(v[0]) == std::string_view::npos)
                 fail(k, v, "expected one of T c V C v D A");
             c.type = v[0];
         }},
        {"lines", "lines per record, 1 or 2 (the second line is \"L2 slave N\"), default 1",
         [](ControllerConfig& c, std::string_view k, std::string_view v) { c.lines = integer(k, v, 1, 2); }},
        {"cold-junction", "cold-junction temperature, 0..255.99 degrees C, default 25",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             const double t = decimal(k, v);
             if (t < 0.0 || t >= 256.0) fail(k, v, "out of range 0..255.99");
             c.coldJunction = t;
         }},
        {"temperature", "every channel: degrees C, or none (no sensor), under, over; default 20",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.temperature = channelSetting(k, v);
         }},
        {"slave-step", "degrees added to `temperature` per slave after the first, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) { c.slaveStep = decimal(k, v); }},
        {"channel-step", "degrees added to `temperature` per channel after the first, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) { c.channelStep = decimal(k, v); }},
        {"channel.N", "channel N (1..16) of every slave: degrees, none, under or over", nullptr},
        {"slave.S.channel.N", "channel N (1..16) of slave S: degrees, none, under or over", nullptr},
        {"drift-amplitude", "degrees of a slow sine drift on every temperature, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             const double a = decimal(k, v);
             if (a < 0.0) fail(k, v, "must not be negative");
             c.driftAmplitude = a;
         }},
        {"drift-period", "seconds per drift cycle, default 60",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             const double p = decimal(k, v);
             // channelReading divides by the period, so zero must not get through.
             if (p <= 0.0) fail(k, v, "must be positive");
             c.driftPeriodS = p;
         }},
        {"line-end", "crlf (default) or lf",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             if (v != "crlf" && v != "lf") fail(k, v, "expected crlf or lf");
             c.lfOnly = v == "lf";
         }},
        {"delay", "fault: milliseconds to wait before every answer, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.delayMs = integer(k, v, 0, kMaxDelayMs);
         }},
        {"empty-lines", "fault: empty lines just before the header, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.emptyLines = integer(k, v, 0, kMaxFaultLines);
         }},
        {"junk-lines", "fault: lines not beginning with 'R' before the header, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.junkLines = integer(k, v, 0, kMaxFaultLines);
         }},
        {"junk-mode",
         "burst (all junk lines, then the reply, to every request; default) or\n"
         "per-request (request k answered by junk line k alone until all are sent)",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             if (v != "burst" && v != "per-request") fail(k, v, "expected burst or per-request");
             c.faults.junkMode = v == "burst" ? JunkMode::Burst : JunkMode::PerRequest;
         }},
        {"random-bytes",
         "fault: N random bytes (the same every time) and a line end before the\n"
         "empty lines and the header, default 0",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.randomBytes = integer(k, v, 0, kMaxRandomBytes);
         }},
        {"header", "fault: this text instead of the header line",
         [](ControllerConfig& c, std::string_view, std::string_view v) {
             // The flag tells an empty header text, which is allowed, from no setting at all.
             c.faults.hasHeader = true;
             c.faults.header = v;
         }},
        {"header-count", "fault: this character as the header's record count (position 3)",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             if (v.size() != 1) fail(k, v, "expected exactly one character");
             c.faults.hasHeaderCount = true;
             c.faults.headerCount = v[0];
         }},
        {"close-after-records", "fault: close the connection after K records, 0..9",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.closeAfterRecords = integer(k, v, 0, kMaxSlaves);
         }},
        {"close-mid-line", "fault: with close-after-records, first send half of the next line",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.closeMidLine = boolean(k, v);
         }},
        {"silent", "fault: accept connections and requests, never answer",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.silent = boolean(k, v);
         }},
        {"no-line-end",
         "fault: send the reply's last line without its line end, keep the\n"
         "connection open",
         [](ControllerConfig& c, std::string_view k, std::string_view v) {
             c.faults.noLineEnd = boolean(k, v);
         }},
    };
    return table;
}

// "channel.N" or "slave.S.channel.N"; false for any other key.
bool applyChannelKey(ControllerConfig& config, std::string_view key, std::string_view value) {
    // The closing dots keep channel-step, slave-step and slaves out of the branches below.
    constexpr std::string_view kChannel = "channel.", kSlave = "slave.";
    if (key.starts_with(kChannel)) {
        // The right side of an assignment is evaluated first, so a bad value throws before the map
        // gets an entry.
        config.channels[channelNumber(key, key.substr(kChannel.size()))] = channelSetting(key, value);
        return true;
    }
    if (key.starts_with(kSlave)) {
        const std::string_view rest = key.substr(kSlave.size());
        // For slave.3.channel.5, rest is "3.channel.5" and dot is 1: the slave number stands
        // before the dot, and the channel number starts at 1 + 1 + 8 = 10. A key of another shape,
        // such as slave.3.type, goes back to applySetting and is reported as unknown.
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos || !rest.substr(dot + 1).starts_with(kChannel)) return false;
        // Wider than the range of first-slave, because a controller starting at 9999 with nine
        // records serves slaves up to 10007. Which slaves are served is settled only when all
        // settings are in, so validate checks that.
        const int slave = integer(key, rest.substr(0, dot), 0, kMaxFirstSlave + kMaxSlaves);
        const int channel = channelNumber(key, rest.substr(dot + 1 + kChannel.size()));
        config.slaveChannels[{slave, channel}] = channelSetting(key, value);
        return true;
    }
    return false;
}

}  // namespace

// Tries the channel keys first, since they contain numbers and match no table row, then compares
// the key exactly with the table. Only the value is trimmed here; the key must arrive without
// blanks. Setting a key again replaces its earlier value.
void applySetting(ControllerConfig& config, std::string_view key, std::string_view value) {
    value = trim(value);
    if (applyChannelKey(config, key, value)) return;
    for (const Setting& s : settings()) {
        // Calling an empty std::function would throw std::bad_function_call, which is not a
        // ConfigError.
        if (s.set && key == s.key) {
            s.set(config, key, value);
            return;
        }
    }
    throw ConfigError("unknown setting '" + std::string(key) + "' (see --help)");
}

std::string settingsHelp() {
    std::string text;
    for (const Setting& s : settings()) {
        std::string help = s.help;
        // Help starts in column 24, after two blanks and a key padded to 22, so each further line
        // gets 24 blanks. The search resumes behind the line break just handled; otherwise it
        // would find the same one forever.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 1)
            help.insert(at + 1, 24, ' ');
        std::string key = s.key;
        key.resize(std::max<size_t>(key.size() + 1, 22), ' ');
        text += "  " + key + help + "\n";
    }
    return text;
}

// Changes nothing and stops at the first problem. It counts on the ranges the setters enforce:
// with at most 1024 controllers of 9 slaves, the products below stay far within an int.
void validate(const ControllerConfig& config) {
    if (!isLoopback(config.address))
        throw ConfigError("address '" + config.address +
                          "' is not an IPv4 loopback address (127.0.0.0/8); the simulator "
                          "listens on loopback only");
    // The highest slave number of the whole group: first-slave 10, count 3 and slaves 2 give 10 +
    // 6 - 1 = 15. With slaves 0 it falls below firstSlave, so any slave override is refused.
    const int last = config.firstSlave + config.count * config.slaves - 1;
    for (const auto& [key, setting] : config.slaveChannels) {
        if (key.first < config.firstSlave || key.first > last)
            throw ConfigError("slave." + std::to_string(key.first) + ".channel." +
                              std::to_string(key.second) + ": slave " + std::to_string(key.first) +
                              " is not served (slaves " + std::to_string(config.firstSlave) + ".." +
                              std::to_string(last) + ")");
    }
    // Limits where the last controller starts, not where it ends: first-slave 9998, count 2 and
    // slaves 2 give 10000 and fail.
    if (config.firstSlave + (config.count - 1) * config.slaves > kMaxFirstSlave)
        throw ConfigError("first slave of the last controller above " + std::to_string(kMaxFirstSlave));
    uint32_t base = 0;
    isLoopback(config.address, &base);
    if (((base + static_cast<uint32_t>(config.count) - 1) >> 24) != 127)
        throw ConfigError("count = " + std::to_string(config.count) + " from " + config.address +
                          " runs past 127.255.255.255");
}

// A [controller] line adds a config with default values, the settings after it fill that one, and
// the next section line or the end of the file gets it validated. The first problem ends the
// reading, so the caller receives all controllers or none.
std::vector<ControllerConfig> loadConfigFile(const std::string& path) {
    std::vector<std::string> lines;
    try {
        lines = readTextLines(path);
    } catch (const FileError& e) {
        throw ConfigError(path + ": " + e.what());
    }
    std::vector<ControllerConfig> controllers;
    std::set<std::string> keysOfSection;
    int sectionLine = 0;
    const auto where = [&](int line) { return path + ":" + std::to_string(line) + ": "; };
    const auto finishSection = [&] {
        if (sectionLine == 0) return;
        try {
            validate(controllers.back());
        } catch (const ConfigError& e) {
            throw ConfigError(where(sectionLine) + "[controller]: " + e.what());
        }
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        const std::string_view line = trim(lines[i]);
        // A comment needs a line of its own: in "port = 0 # free" the text after 0 belongs to the
        // value.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            if (line != "[controller]")
                throw ConfigError(where(lineNumber) + "unknown section " + std::string(line) +
                                  " (only [controller])");
            // Has to run before emplace_back and before sectionLine changes, as it validates the
            // last controller and names its line.
            finishSection();
            controllers.emplace_back();
            keysOfSection.clear();
            sectionLine = lineNumber;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw ConfigError(where(lineNumber) + "expected key = value or [controller]");
        if (controllers.empty())
            throw ConfigError(where(lineNumber) + "setting outside a [controller] section");
        const std::string key(trim(line.substr(0, eq)));
        // Only a file is this strict; on the command line a repeated option replaces the earlier
        // one.
        if (!keysOfSection.insert(key).second)
            throw ConfigError(where(lineNumber) + "'" + key + "' set twice in this section");
        try {
            applySetting(controllers.back(), key, line.substr(eq + 1));
        } catch (const ConfigError& e) {
            throw ConfigError(where(lineNumber) + e.what());
        }
    }
    finishSection();
    if (controllers.empty()) throw ConfigError(path + ": no [controller] section");
    return controllers;
}

// Takes configs that validate has accepted: with an address that does not parse, base would stay 0
// and the results would lie outside the loopback range. Groups keep their order, each one's
// controllers side by side.
std::vector<ControllerConfig> expandGroups(const std::vector<ControllerConfig>& configs) {
    std::vector<ControllerConfig> expanded;
    for (const ControllerConfig& group : configs) {
        uint32_t base = 0;
        isLoopback(group.address, &base);
        for (int i = 0; i < group.count; ++i) {
            ControllerConfig c = group;
            c.count = 1;
            in_addr a{};
            a.s_addr = htonl(base + static_cast<uint32_t>(i));
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a, text, sizeof text);
            c.address = text;
            // channelReading counts slave steps from firstSlave, which moves here, so the base
            // temperature has to move along. From slave 0 at 20 degrees, with slaves 2 and
            // slave-step 5, controller 1 starts at slave 2 with 30 degrees; its slave 3 reads 35,
            // the same as 20 + 3 * 5.
            c.firstSlave = group.firstSlave + i * group.slaves;
            // slave-step counts from the group's first slave.
            c.temperature.celsius += i * group.slaves * group.slaveStep;
            expanded.push_back(std::move(c));
        }
    }
    return expanded;
}

// The most specific setting wins: one for this slave and channel, then one for this channel, then
// the common temperature. Steps are added to the common temperature only, drift to whichever
// temperature was picked. With temperature 20, first-slave 3, slave-step 5 and channel-step 0.5,
// slave 4 channel 3 reads 20 + 5 + 1 = 26 before drift.
ChannelSetting channelReading(const ControllerConfig& config, int slave, int channel, double seconds) {
    ChannelSetting reading;
    if (auto it = config.slaveChannels.find({slave, channel}); it != config.slaveChannels.end()) {
        reading = it->second;
    } else if (auto ch = config.channels.find(channel); ch != config.channels.end()) {
        reading = ch->second;
    } else {
        reading = config.temperature;
        reading.celsius +=
            (slave - config.firstSlave) * config.slaveStep + (channel - 1) * config.channelStep;
    }
    if (reading.kind == ChannelSetting::Kind::Temperature && config.driftAmplitude > 0.0) {
        // The channel's position is counted from 0 across the slaves: channel 3 of the second
        // slave is 16 + 2 = 18, a phase of 7.2 radians. The count starts over in each expanded
        // controller.
        const double phase = kDriftPhasePerChannel * ((slave - config.firstSlave) * kChannels + channel - 1);
        reading.celsius +=
            config.driftAmplitude * std::sin(2.0 * std::numbers::pi * seconds / config.driftPeriodS + phase);
    }
    return reading;
}

}  // namespace pelvan::sim
