/*
 * Maps each tone to a fixed text colour, background and weight, and computes the contrast between
 * two colours from their luminances.
 */
#include "views/tone.h"

#include <algorithm>
#include <cmath>

namespace pelvan {

namespace {

// The relative luminance of an sRGB colour.
double luminance(Rgb colour) {
    const auto linear = [](uint8_t channel) {
        const double c = channel / 255.0;
        // Channel value 10 (0.0392) still takes the linear branch, 11 (0.0431) the power curve.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

}  // namespace

double contrastRatio(Rgb a, Rgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Larger over smaller makes the argument order irrelevant; the 0.05 avoids dividing by zero
    // for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ToneStyle toneStyle(Tone tone) {
    switch (tone) {
        case Tone::Good: return {Rgb{0x00, 0x80, 0x00}, std::nullopt, true};
        case Tone::Fault: return {Rgb{0xFF, 0xFF, 0xFF}, Rgb{0xC0, 0x00, 0x00}, true};
        case Tone::Idle: return {Rgb{0x66, 0x66, 0x66}, std::nullopt, false};
        case Tone::Stale: return {Rgb{0x59, 0x59, 0x59}, Rgb{0xF0, 0xF0, 0xF0}, false};
        case Tone::Maximum: return {std::nullopt, Rgb{0xFF, 0xD8, 0x80}, true};
        case Tone::Plain: break;
    }
    return {};
}

}  // namespace pelvan
