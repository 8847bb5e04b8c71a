// Cost of decoding one controller record and of one characteristic conversion.
#include "store/characteristic.h"
#include "store/measurement.h"
#include "support/record_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace pelvan;
using pelvan::test::countField;

namespace {

constexpr int kSlave = 17;

// A record whose 16 channels spread over the characteristic's pieces.
std::string spreadRecord(char type) {
    std::string record = pelvan::test::makeRecord(type, "1980", "0000");
    const std::size_t first = type == 'T' ? 1 : type == 'c' ? 6 : 5;
    for (int c = 0; c < kChannelCount; ++c)
        record.replace(first + 4 * c, 4,
                       countField(static_cast<int16_t>(type == 'T' ? 8192 + 300 * c : 200 * c)));
    return record;
}

void decodeRecord(benchmark::State& state, char type) {
    auto m = std::make_unique<MEASUREMENT>();
    m->slaveGain[kSlave] = 1.01;
    m->channelOffset[kSlave][3] = 0.2;
    const std::string record = spreadRecord(type);
    std::string& text = m->slaveRecords[kSlave].recordText;
    text = record;
    for (auto _ : state) {
        // A type 'c' decode drops the letter, so that record is copied back every time
        // (within the text's capacity: no allocation).
        if (type == 'c') text.assign(record);
        m->decodeRecord(kSlave);
        benchmark::DoNotOptimize(m->valueTenths[kSlave]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(record.size()) + " characters");
}

void convert(benchmark::State& state, char kind) {
    std::vector<double> inputs;
    for (int i = 0; i < 256; ++i) inputs.push_back(kind == 'K' ? -2.0 + i * 0.12 : 15.0 + i * 0.2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertCharacteristic(inputs[i], kind));
        i = (i + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(decodeRecord, V, 'V');
BENCHMARK_CAPTURE(decodeRecord, v, 'v');
BENCHMARK_CAPTURE(decodeRecord, A, 'A');
BENCHMARK_CAPTURE(decodeRecord, c, 'c');
BENCHMARK_CAPTURE(decodeRecord, T, 'T');
BENCHMARK_CAPTURE(convert, K, 'K');
BENCHMARK_CAPTURE(convert, T, 'T');

BENCHMARK_MAIN();
