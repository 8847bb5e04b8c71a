// The register map: where each register of a unit comes from, in both views.
#include "modbus/modbus_register_map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>

namespace pelvan {
namespace {

// Checks locateRegister as a table of cases: a unit, a register and a view go in, and a place or
// nothing comes out. Each case becomes a test of its own, named after its description. No store or
// server is involved, only the arithmetic that leads to a slave and channel.
constexpr auto kMaxima = RegisterView::withMaxima;
constexpr auto kImage = RegisterView::imageOnly;

struct MapCase {
    const char* what;
    int unit;
    int r;
    RegisterView view;
    std::optional<RegisterPlace> place;  // nothing: outside the tables
};

// GoogleTest finds this by its name and shows the description instead of the raw bytes of the
// struct.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.what; }

RegisterPlace cellOf(int slave, int channel) { return {RegisterSource::cell, slave, channel}; }
// The maximum registers belong to a whole slave, so the channel is expected to be 0, and the test
// compares it too.
RegisterPlace maximumOf(RegisterSource source, int slave) { return {source, slave, 0}; }

class RegisterMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(RegisterMapTest, PlaceOfOneRegister) {
    const MapCase c = GetParam();
    const std::optional<RegisterPlace> place = locateRegister(c.unit, c.r, c.view);
    // Stops on a mismatch, so past the return below both places hold a value.
    ASSERT_EQ(place.has_value(), c.place.has_value());
    if (!place) return;
    EXPECT_EQ(static_cast<int>(place->source), static_cast<int>(c.place->source));
    EXPECT_EQ(place->slave, c.place->slave);
    EXPECT_EQ(place->channel, c.place->channel);
}

// The image cell is unit * 16 + register, valid from 0 to 2047. Unit 2 with register 19 is cell
// 51, channel 3 of slave 3; unit 128 with register -16 is 2032, channel 0 of slave 127.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterMapTest,
    ::testing::Values(MapCase{"first channel", 0, 0, kMaxima, cellOf(0, 0)},
                      MapCase{"last channel of unit 5", 5, 15, kMaxima, cellOf(5, 15)},
                      MapCase{"last cell", 127, 15, kImage, cellOf(127, 15)},
                      MapCase{"max channel", 2, 16, kMaxima, maximumOf(RegisterSource::maxChannel, 2)},
                      MapCase{"max value", 2, 17, kMaxima, maximumOf(RegisterSource::maxTenths, 2)},
                      MapCase{"max mask", 2, 18, kMaxima, maximumOf(RegisterSource::maxMask, 2)},
                      MapCase{"mask of the last slave", 127, 18, kMaxima,
                              maximumOf(RegisterSource::maxMask, 127)},
                      MapCase{"register 19 is the next slave's", 2, 19, kMaxima, cellOf(3, 3)},
                      MapCase{"maxima off: next slave's channels", 2, 16, kImage, cellOf(3, 0)},
                      MapCase{"maxima off: register 18", 2, 18, kImage, cellOf(3, 2)},
                      MapCase{"maxima off: past the last cell", 127, 16, kImage, std::nullopt},
                      MapCase{"past the last cell", 127, 19, kMaxima, std::nullopt},
                      MapCase{"negative register, previous slave", 1, -1, kMaxima, cellOf(0, 15)},
                      MapCase{"below cell 0", 0, -1, kMaxima, std::nullopt},
                      MapCase{"unit 128 from register 0", 128, 0, kMaxima, std::nullopt},
                      MapCase{"unit 128 has no maxima", 128, 16, kMaxima, std::nullopt},
                      MapCase{"unit 128 back into the image", 128, -16, kMaxima, cellOf(127, 0)},
                      MapCase{"unit 255 far below", 255, -32768, kMaxima, std::nullopt},
                      MapCase{"far register", 0, 32767, kImage, std::nullopt}),
    [](const auto& paramInfo) {
        // Test names may not contain blanks or punctuation, so only letters and digits are kept.
        // What remains must still differ between cases.
        std::string name;
        for (const char* p = paramInfo.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace pelvan
