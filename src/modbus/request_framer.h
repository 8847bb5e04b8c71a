// RequestFramer: cuts a client's byte stream into Modbus TCP requests by the length field of
// their MBAP header. Segments go in as TCP delivers them; whole requests come out in order,
// and the start of one not yet complete is kept for the next segment.
#pragma once

#include "modbus/modbus_protocol.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pelvan {

class RequestFramer {
public:
    // Calls `serve(const uint8_t* request, size_t size)` once for each request that `segment`
    // completes, in order: first the one begun in earlier segments, then those within
    // `segment`. A request is the kUnitAt bytes up to the unit, then as many bytes as its
    // length field gives; the byte after it is the first of the next. The bytes left after
    // the last whole request are kept. `request` is valid during the call only.
    // Returns false at a length field outside kMinRequestLength..kMaxRequestLength: such a
    // stream is no Modbus and cannot be cut any further; nothing after that field is served,
    // and every later feed returns false at once.
    template <class Serve>
    bool feed(std::string_view segment, Serve&& serve) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(segment.data());
        size_t left = segment.size();
        while (left > 0 && !broken_) {
            if (keptSize_ == 0 && left >= kUnitAt) {
                // Whole requests are served straight from the segment.
                const size_t size = requestSize(bytes);
                if (size == 0) return markBroken();
                if (left >= size) {
                    serve(bytes, size);
                    bytes += size;
                    left -= size;
                    continue;
                }
            }
            const size_t take = std::min(left, keptNeeds() - keptSize_);
            std::copy_n(bytes, take, kept_ + keptSize_);
            keptSize_ += take;
            bytes += take;
            left -= take;
            if (keptSize_ < kUnitAt) continue;
            const size_t size = requestSize(kept_);
            if (size == 0) return markBroken();
            if (keptSize_ == size) {
                keptSize_ = 0;
                serve(static_cast<const uint8_t*>(kept_), size);
            }
        }
        return !broken_;
    }

private:
    bool markBroken() {
        broken_ = true;
        return false;
    }
    // The size of the request that begins at `header` (kUnitAt bytes at least), 0 when its
    // length field is out of bounds.
    static size_t requestSize(const uint8_t* header) {
        const int length = header[kLengthAt] << 8 | header[kLengthAt + 1];
        if (length < kMinRequestLength || length > kMaxRequestLength) return 0;
        return kUnitAt + static_cast<size_t>(length);
    }
    // The bytes the kept request needs in all: its length field first, then the rest.
    size_t keptNeeds() const { return keptSize_ < kUnitAt ? kUnitAt : requestSize(kept_); }

    uint8_t kept_[kMaxRequestSize] = {};
    size_t keptSize_ = 0;
    bool broken_ = false;
};

}  // namespace pelvan
