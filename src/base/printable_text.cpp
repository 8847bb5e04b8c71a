/*
 * Scans text byte by byte with one UTF-8 decoder behind both public functions, so that they agree
 * on what a valid sequence is. printableText copies printable ASCII and valid sequences and
 * escapes the rest, while isValidUtf8 stops at the first bad sequence. They differ on control
 * characters: 0x07 or C2 85 is valid UTF-8, yet printableText escapes it.
 */
#include "base/printable_text.h"

#include <cstddef>

namespace pelvan {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kContinuationLow = 0x80;  // range of a UTF-8 continuation byte
constexpr unsigned char kContinuationHigh = 0xBF;
constexpr unsigned char kC1ControlLead = 0xC2;  // U+0080..U+009F: C2 80..C2 9F
constexpr unsigned char kC1ControlHigh = 0x9F;

unsigned char byteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// The length of the valid UTF-8 sequence of two to four bytes that starts at `at`, or 0.
// Overlong forms, surrogates and code points above U+10FFFF are not valid.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const unsigned char lead = byteAt(text, at);
    std::size_t length = 0;
    unsigned char low = kContinuationLow, high = kContinuationHigh;  // allowed second bytes
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below
        if (lead == 0xED) high = 0x9F;  // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check must come before the reads
    // of the following bytes.
    if (at + length > text.size()) return 0;
    // Only the second byte has a range that depends on the lead: E0 9F BF fails here because `low`
    // is A0, while E0 A0 80 passes.
    if (byteAt(text, at + 1) < low || byteAt(text, at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        const unsigned char next = byteAt(text, at + i);
        if (next < kContinuationLow || next > kContinuationHigh) return 0;
    }
    return length;
}

// Call this only where utf8SequenceLength gave a nonzero length: it reads the next byte without a
// bounds check and relies on that byte being at least 0x80.
bool isC1Control(std::string_view text, std::size_t at) {
    return byteAt(text, at) == kC1ControlLead && byteAt(text, at + 1) <= kC1ControlHigh;
}

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = byteAt(text, at);
        if (byte >= kFirstPrintable && byte < kDelete) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = byte >= kContinuationLow ? utf8SequenceLength(text, at) : 0;
        // A failure consumes one byte only, so decoding resumes at the very next one: E2 82 41
        // gives \xE2\x82A, and the A is kept.
        if (length == 0) {
            appendEscaped(out, byte);
            ++at;
        } else if (isC1Control(text, at)) {
            appendEscaped(out, byte);
            appendEscaped(out, byteAt(text, at + 1));
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (byteAt(text, at) < kContinuationLow) {
            ++at;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace pelvan
