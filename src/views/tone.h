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

}  // namespace pelvan
