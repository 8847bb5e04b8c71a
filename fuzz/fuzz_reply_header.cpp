// A controller's reply header line, as the acquisition cycle parses it.
#include "acquisition/controller_protocol.h"
#include "fuzz_temp_file.h"

#include <string_view>

using namespace pelvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const bool header = isReplyHeader(line);
    fuzz::require(header == (size > 0 && line[0] == kReplyHeaderMark), "header mark");
    if (const auto parsed = parseReplyHeader(line)) {
        fuzz::require(size >= 4, "a parsed header has four characters at least");
        fuzz::require(parsed->recordCount == static_cast<unsigned char>(line[2]) - '0' &&
                          parsed->lineCountDigit == static_cast<unsigned char>(line[3]) - '0',
                      "count characters taken as they are");
        // The cycle reads records from firstSlave up to firstSlave + recordCount.
        fuzz::require(parsed->recordCount >= -48 && parsed->recordCount <= 207, "record count range");
    }
    return 0;
}
