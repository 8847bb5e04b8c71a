// RequestFramer: cuts a client's byte stream into requests of kModbusRequestSize bytes.
// Segments go in as TCP delivers them; whole requests come out in order, and the start of
// one not yet complete is kept for the next segment.
#pragma once

#include "modbus/modbus_protocol.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pelvan {

class RequestFramer {
public:
    // Calls `serve(const uint8_t* request)` once for each request that `segment` completes,
    // in order: first the one begun in earlier segments, then those within `segment`. The
    // byte after a request's last is the first of the next. The bytes left after the last
    // whole request are kept. `request` points at kModbusRequestSize bytes, valid during the
    // call only.
    template <class Serve>
    void feed(std::string_view segment, Serve&& serve) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(segment.data());
        size_t left = segment.size();
        if (partialSize_ > 0) {
            if (!completePartial(bytes, left)) return;
            partialSize_ = 0;
            serve(static_cast<const uint8_t*>(partial_));
        }
        for (; left >= kModbusRequestSize; bytes += kModbusRequestSize, left -= kModbusRequestSize)
            serve(bytes);
        std::copy_n(bytes, left, partial_);
        partialSize_ = left;
    }

private:
    // Moves bytes from the front of the segment into the kept request; true once it is whole.
    bool completePartial(const uint8_t*& bytes, size_t& left) {
        const size_t take = std::min(left, kModbusRequestSize - partialSize_);
        std::copy_n(bytes, take, partial_ + partialSize_);
        partialSize_ += take;
        bytes += take;
        left -= take;
        return partialSize_ == kModbusRequestSize;
    }

    uint8_t partial_[kModbusRequestSize] = {};
    size_t partialSize_ = 0;
};

}  // namespace pelvan
