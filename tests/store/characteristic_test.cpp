/*
 * Checks convertCharacteristic, which turns a number and a one-character kind into another number,
 * against tables of expected results. Two kinds, 'K' and 'T', have curves; inputs outside a
 * curve's range give one of two fixed codes instead. Curve values are compared within 1e-9, while
 * the codes and the zero for other kinds are compared exactly. The tests share no state, so they
 * can run in any order.
 */
#include "store/characteristic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelvan;

namespace {

struct Point {
    char kind;
    double x;
    double expected;  // reference computed in exact rational arithmetic from the coefficients
};

}  // namespace

TEST(Characteristic, ReferencePoints) {
    const Point points[] = {
        {'K', 0.0, 0.0},
        {'K', 1.0, 24.975},
        {'K', 1.5, 37.30125},
        {'K', 2.0, 49.462},
        {'K', 4.096, 100.026296505344},
        {'K', 24.9, 599.2664729},
        {'K', 24.93, 599.9702345297},  // just below 600
        {'K', -1.7, -44.76627},
        {'T', 17.0, -81.5963},
        {'T', 20.1216, -50.335961792512},
        {'T', 30.0, 50.512},  // first formula gives 50.81, above 40: the second one applies
        {'T', 30.1824, 52.40598381568},
        {'T', 58.0, 355.2752},
        {'T', 66.21, 449.9872378},
    };
    for (const auto& p : points)
        EXPECT_NEAR(convertCharacteristic(p.x, p.kind), p.expected, 1e-9) << p.kind << " x=" << p.x;
}

// A breakpoint belongs to the higher piece; just below it the lower piece applies.
TEST(Characteristic, BreakpointsSelectTheHigherPiece) {
    struct Breakpoint {
        double x, lowerPiece, higherPiece;
    };
    const Breakpoint breakpoints[] = {
        {1.611, 40.03292935179, 40.032744131799},
        {6.939, 170.128061836551, 169.9866667600031},
        {12.623, 309.9717110668283, 309.975563094734},
        {20.644, 500.084188931968, 499.6632082649664},
    };
    for (const auto& b : breakpoints) {
        EXPECT_NEAR(convertCharacteristic(b.x, 'K'), b.higherPiece, 1e-9) << b.x;
        // nextafter towards zero gives the largest double below the breakpoint, so the two checks
        // sit on adjacent inputs. At 1.611 the pieces differ by about 0.000185, far more than the
        // 1e-9 tolerance, so taking the wrong piece fails.
        EXPECT_NEAR(convertCharacteristic(std::nextafter(b.x, 0.0), 'K'), b.lowerPiece, 1e-9) << b.x;
    }
}

TEST(Characteristic, RangeCodesAreTheExactConstants) {
    const Point points[] = {
        {'K', -1.8, -99.9},  // the cubic gives -47.5
        {'K', -1.7085, -99.9}, {'K', -1000.0, -99.9}, {'K', 24.935, -99.5}, {'K', 30.0, -99.5},
        {'K', 34.908, -99.5},  {'K', 1e6, -99.5},     {'T', 16.0, -99.9},  // first formula gives -91.54
        {'T', -1e6, -99.5},  // the parabola rises again far below
        {'T', 66.22, -99.5},   {'T', 1e6, -99.5},
    };
    for (const auto& p : points)
        EXPECT_EQ(convertCharacteristic(p.x, p.kind), p.expected) << p.kind << " x=" << p.x;
    EXPECT_EQ(kBelowRange, -99.9);
    EXPECT_EQ(kAboveRange, -99.5);
}

TEST(Characteristic, OtherKindsAndNotANumber) {
    for (char kind : {'k', 't', 'V', 'X', '\0'}) EXPECT_EQ(convertCharacteristic(2.0, kind), 0.0) << kind;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN compares false with every bound; the result must stay NaN rather than turn into a
    // range code, whereas the infinities below do get codes.
    EXPECT_TRUE(std::isnan(convertCharacteristic(nan, 'K')));
    EXPECT_TRUE(std::isnan(convertCharacteristic(nan, 'T')));
    EXPECT_EQ(convertCharacteristic(std::numeric_limits<double>::infinity(), 'K'), -99.5);
    EXPECT_EQ(convertCharacteristic(-std::numeric_limits<double>::infinity(), 'K'), -99.9);
}
