/*
 * Maps a tone to its text colour, background and boldness through one switch.
 */
#include "views/tone.h"

namespace pelvan {

ToneStyle toneStyle(Tone tone) {
    switch (tone) {
        case Tone::Good: return {Rgb{0x00, 0x80, 0x00}, std::nullopt, true};
        case Tone::Fault: return {Rgb{0xFF, 0xFF, 0xFF}, Rgb{0xC0, 0x00, 0x00}, true};
        case Tone::Idle: return {Rgb{0x80, 0x80, 0x80}, std::nullopt, false};
        case Tone::Stale: return {Rgb{0x9A, 0x9A, 0x9A}, Rgb{0xF0, 0xF0, 0xF0}, false};
        case Tone::Maximum: return {std::nullopt, Rgb{0xFF, 0xD8, 0x80}, true};
        case Tone::Plain: break;
    }
    // Plain ends here: no colours and no bold, so the skin's own show.
    return {};
}

}  // namespace pelvan
