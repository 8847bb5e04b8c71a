// How a cell of the live tables, or a line of the trend chart, is set apart: named states with
// the colours that every skin shows them in.
#pragma once

#include <cstdint>
#include <optional>

namespace pelvan {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

enum class Tone {
    Plain,    // the skin's own colours
    Good,     // a controller that answered its last turn
    Fault,    // a controller whose last turn failed
    Idle,     // a controller not polled yet
    Stale,    // a slave that no controller answering now reports: its values are not fresh
    Maximum,  // the channel that holds the slave's maximum
};

struct ToneStyle {
    std::optional<Rgb> text;        // none: the skin's text colour
    std::optional<Rgb> background;  // none: the skin's background
    bool bold = false;
};

ToneStyle toneStyle(Tone tone);

// The contrast of two colours as the accessibility guidelines measure it: 1 (the same) to 21
// (black on white). Text reads where it is at least kReadableContrast.
double contrastRatio(Rgb a, Rgb b);
inline constexpr double kReadableContrast = 4.5;

// The hot-light colour (STOP's caption) of the Qt skin, and of the Win32 skin where the system's
// does not read on the window's face.
inline constexpr Rgb kHotLightBlue{0x00, 0x66, 0xCC};

}  // namespace pelvan
