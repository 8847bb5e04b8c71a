// Decoding runs once per record on the acquisition thread and must not touch the heap. This
// executable replaces the global operator new to count allocations around each decode.
#include "store/measurement.h"
#include "store/trend_buffer.h"
#include "support/record_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace pelvan;
using pelvan::test::makeRecord;

TEST(DecodeAllocation, NoRecordTypeAllocates) {
    auto m = std::make_unique<MEASUREMENT>();
    const std::string records[] = {
        makeRecord('T', "", "2000"),
        makeRecord('c', "1900", "0080"),
        makeRecord('V', "1980", "0080"),
        makeRecord('C', "1900", "?<22"),
        makeRecord('v', "1900", "0080"),
        makeRecord('D', "1900", "????"),
        makeRecord('A', "1900", "0080"),
        makeRecord('V', "19", ""),
        "X123",
        makeRecord('c', "1900", "0080") + std::string(300, '1'),
        "",
    };
    for (int flags : {0, int(kErrRecordLine1)}) {
        m->commErrorFlags = static_cast<uint8_t>(flags);
        for (const std::string& record : records) {
            m->slaveRecords[3].recordText = record;  // copied before counting starts
            const long before = allocations.load();
            m->decodeRecord(3);
            const long during = allocations.load() - before;
            EXPECT_EQ(during, 0) << "record '" << record << "' flags " << flags;
        }
    }
    // The counter works: a string too long for the small-string buffer allocates.
    const long before = allocations.load();
    std::string probe(100, 'x');
    EXPECT_GT(allocations.load() - before, 0);
}

// The publications feed the trend buffer; none of them touches the heap, the ring's wrap
// included.
TEST(PublicationAllocation, PublishingAndTheTrendDoNotAllocate) {
    auto store = std::make_unique<MeasurementStore>();
    auto trend = std::make_unique<TrendBuffer>();
    for (int c = 0; c < kChannelCount; ++c)
        store->measurement.valueTenths[7][c] = static_cast<int16_t>(200 + c);
    const long before = allocations.load();
    for (int i = 0; i < 2 * kTrendSamples; ++i) {
        store->updateRegisters(7);
        store->clearSlave(9);
        const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(i * kTrendPeriodSeconds));
        trend->record(7, at, store->measurement.valueTenths[7], 215);
    }
    const int16_t published = store->readUnit(7).maxTenths;
    store->publishAllSlaves();
    store->resetAbsentSlaves();
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(published, 215);
}
