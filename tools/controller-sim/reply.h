// The bytes a simulated controller sends for one request: the header line, the records and
// whatever faults the controller is set to show.
#pragma once

#include "controller_config.h"

#include <string>

namespace pelvan::sim {

// The request line the gateway sends, without its line ends.
inline constexpr const char* kRequestLine = "START";

struct Reply {
    std::string bytes;
    bool close = false;   // close the connection once the bytes are sent
    std::string summary;  // what was sent, for the request log
};

// "R 21'C;5;": 'R', a blank, the record count character (48 + slaves), the line count digit,
// then "'C;", the first slave number and ";". Without line end.
std::string headerLine(const ControllerConfig& config);

// The first line of slave `slave`'s record `seconds` after the start, without line end:
// 65 characters for type 'T', 70 for 'c', 69 for the others.
std::string recordLine(const ControllerConfig& config, int slave, double seconds);

// The second line of a record, without line end.
std::string secondLine(int slave);

// The answer to the `request`-th request (1 for the first) on one connection.
Reply buildReply(const ControllerConfig& config, int request, double seconds);

}  // namespace pelvan::sim
