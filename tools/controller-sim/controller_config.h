// What one simulated controller serves and which faults it shows: the settings of a
// [controller] section of the configuration file, or of the command-line options.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelvan::sim {

constexpr int kChannels = 16;
constexpr int kMaxSlaves = 9;  // the header's record count is one digit
constexpr int kMaxFirstSlave = 9999;
constexpr int kMaxGroupSize = 1024;  // controllers made by one section with `count`
constexpr int kMaxDelayMs = 600'000;
constexpr int kMaxFaultLines = 100'000;  // empty or junk lines before the header
constexpr int kMaxRandomBytes = 1'000'000;
constexpr uint16_t kDefaultPort = 3999;
inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr const char* kRecordTypes = "TcVCvDA";

// A configuration that cannot be used; the text says what and where.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What one channel reads.
struct ChannelSetting {
    enum class Kind { Temperature, NoSensor, UnderRange, OverRange };
    Kind kind = Kind::Temperature;
    double celsius = 0.0;
};

enum class JunkMode {
    Burst,       // every request: all junk lines, then the reply
    PerRequest,  // request k <= N: junk line k alone; the next request: the reply
};

struct Faults {
    int delayMs = 0;     // wait before every answer
    int emptyLines = 0;  // empty lines just before the header
    int junkLines = 0;   // lines not beginning with 'R' before the header
    JunkMode junkMode = JunkMode::Burst;
    int randomBytes = 0;     // random bytes (then a line end) before the empty lines
    bool hasHeader = false;  // send `header` instead of the built header line
    std::string header;
    bool hasHeaderCount = false;  // send `headerCount` as the record count character
    char headerCount = '0';
    int closeAfterRecords = -1;  // close the connection after this many records (-1: never)
    bool closeMidLine = false;   // ... having sent half of the next record's first line
    bool silent = false;         // accept, read, never answer
    bool noLineEnd = false;      // the last line of a reply goes without its line end
};

struct ControllerConfig {
    std::string address = kDefaultAddress;  // IPv4 loopback only
    uint16_t port = kDefaultPort;           // 0: a free port, the same for all with 0
    int count = 1;                          // controllers made from this one (see expandGroups)
    int firstSlave = 0;
    int slaves = 1;  // records per reply, 0..9
    char type = 'V';
    int lines = 1;  // lines per record, 1 or 2
    double coldJunction = 25.0;
    ChannelSetting temperature{ChannelSetting::Kind::Temperature, 20.0};
    double slaveStep = 0.0;                  // added to `temperature` per slave after the first
    double channelStep = 0.0;                // added to `temperature` per channel after the first
    std::map<int, ChannelSetting> channels;  // channel 1..16, all slaves
    std::map<std::pair<int, int>, ChannelSetting> slaveChannels;  // (slave, channel 1..16)
    double driftAmplitude = 0.0;                                  // degrees; 0: steady
    double driftPeriodS = 60.0;
    bool lfOnly = false;  // line end LF instead of CR LF
    Faults faults;
};

// Sets one key of a controller; throws ConfigError naming the key.
void applySetting(ControllerConfig& config, std::string_view key, std::string_view value);
// The keys and what they take, for --help.
std::string settingsHelp();

// Reads a configuration file of [controller] sections; throws ConfigError with file and line.
std::vector<ControllerConfig> loadConfigFile(const std::string& path);

// Checks a controller as a whole (address, overrides against its slaves); throws ConfigError.
void validate(const ControllerConfig& config);

// Turns each controller with count N into N controllers on consecutive addresses
// (same port), controller i serving first slaves from firstSlave + i * slaves.
std::vector<ControllerConfig> expandGroups(const std::vector<ControllerConfig>& configs);

// What channel `channel` (1..16) of slave `slave` reads `seconds` after the start.
ChannelSetting channelReading(const ControllerConfig& config, int slave, int channel, double seconds);

}  // namespace pelvan::sim
