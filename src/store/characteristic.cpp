/*
 * Converts a sensor quantity to degrees C: the kind picks a polynomial, and a result outside that
 * kind's limits becomes a range code.
 */
#include "store/characteristic.h"

namespace pelvan {

namespace {

// One cubic piece of the type K characteristic, valid below `upTo` mV.
struct Piece {
    double upTo, a3, a2, a1, a0;
};

// Must stay in ascending upTo order: the search takes the first piece whose bound exceeds x, so
// 1.611 itself uses the second.
constexpr Piece kPiecesK[] = {
    {1.611, 0.09, -0.44, 25.325, 0.0},        {6.939, 0.029, -0.27, 24.93, 0.45},
    {12.623, -0.0051, 0.0415, 25.321, -6.01}, {20.644, 0.002, -0.138, 26.6, -7.83},
    {34.908, 0.0021, -0.135, 26.275, -3.7},
};
constexpr Piece kLastPieceK = {0.0, 0.0018, -0.13, 27.175, -26.79};

// The lower limits of both kinds lie above -99.5, so no in-range result equals a range code, which
// decodeChannel compares exactly.
constexpr double kMinK = -45.0, kMaxK = 600.0;
constexpr double kSwitchT = 40.0, kMinT = -91.0, kMaxT = 450.0;

double characteristicK(double x) {
    const Piece* piece = &kLastPieceK;  // also for NaN, which fails every test below
    for (const Piece& p : kPiecesK) {
        if (x < p.upTo) {
            piece = &p;
            break;
        }
    }
    double t = ((piece->a3 * x + piece->a2) * x + piece->a1) * x + piece->a0;
    if (t < kMinK) t = kBelowRange;
    if (t > kMaxK) return kAboveRange;
    return t;
}

double characteristicT(double x) {
    double t = 0.0173 * x * x + 9.372 * x - 245.92;
    // Above 40 the first result only selects this second quadratic: x = 30 gives 50.81, then
    // 50.512 is returned.
    if (t > kSwitchT) t = 0.018 * x * x + 9.3004 * x - 244.7;
    if (t < kMinT) t = kBelowRange;
    if (t > kMaxT) return kAboveRange;
    return t;
}

}  // namespace

double convertCharacteristic(double x, char kind) {
    switch (kind) {
        case 'K': return characteristicK(x);
        case 'T': return characteristicT(x);
        default: return 0.0;
    }
}

}  // namespace pelvan
