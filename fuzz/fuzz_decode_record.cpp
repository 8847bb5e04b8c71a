// Controller records through decodeRecord, the register image and the value line.
// Input: a byte choosing the slave, a byte of communication error flags, then record lines
// (LF between them) decoded one after another for that slave, as the turns of a cycle do.
#include "fuzz_temp_file.h"
#include "store/measurement.h"

#include <string_view>

using namespace pelvan;

namespace {

constexpr size_t kMaxRecords = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static MeasurementStore* store = new MeasurementStore;
    const int s = data[0] % kSlaveCount;
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    MEASUREMENT& m = store->measurement;
    m.slaveRecords[s] = SlaveRecord{};  // a fresh cold-junction history for every input
    for (size_t n = 0; n < kMaxRecords; ++n) {
        const size_t end = rest.find('\n');
        m.commErrorFlags = data[1] & 1 ? data[1] : 0;
        m.slaveRecords[s].recordText = std::string(rest.substr(0, end));
        m.decodeRecord(s);
        store->updateRegisters(s);
        const std::string line = m.formatValueLine(s);
        fuzz::require(line.rfind("WART", 0) == 0, "value line begins with WART");
        const UnitRegisters unit = store->readUnit(s);
        for (int c = 0; c < kChannelCount; ++c)
            fuzz::require(unit.cells[c] == m.valueTenths[s][c], "published");
        // All channels take part (mask 0xFFFF): the highest value above the no-value
        // sentinel, on its first channel, is the maximum; otherwise the old one stays.
        int best = -1;
        for (int c = 0; c < kChannelCount; ++c)
            if (m.valueTenths[s][c] > kNoValue && (best < 0 || m.valueTenths[s][c] > m.valueTenths[s][best]))
                best = c;
        if (best >= 0)
            fuzz::require(unit.maxChannel == best && unit.maxTenths == m.valueTenths[s][best],
                          "maximum over the channels");
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
