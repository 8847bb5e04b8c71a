// Scripted controllers for the tests: reply lines and what a controller does with
// each connection.
#pragma once

#include "support/loopback_peer.h"
#include "support/record_builder.h"

#include <atomic>
#include <string>
#include <vector>

namespace pelvan::test {

constexpr const char* kRequest = "START\r\n\r\n";
// A channel field of 2.0 mV: 494 tenths in a type 'V' record at a cold junction of 25.0 C.
constexpr int16_t kReadingTenths = 494;

// "R 21'C;5;": record count, lines per record and first slave.
inline std::string header(int records, int lines, int firstSlave) {
    std::string text = "R ";
    text += static_cast<char>('0' + records);
    text += static_cast<char>('0' + lines);
    return text + "'C;" + std::to_string(firstSlave) + ";";
}

// A type 'V' record: cold junction 25.0 and every channel at `field`.
inline std::string vRecord(const std::string& field = "0080") { return makeRecord('V', "1900", field); }

// The reply of a controller with `records` one-line records from `firstSlave` on.
inline std::string reply(int records, int firstSlave) {
    std::string bytes = header(records, 1, firstSlave) + "\r\n";
    for (int i = 0; i < records; ++i) bytes += vRecord() + "\r\n";
    return bytes;
}

// Each connection: every request is answered with `bytes`; then waits for the client to close.
inline LoopbackPeer::Script answering(std::string bytes, std::atomic<int>* requests = nullptr) {
    return [bytes, requests](Socket fd) {
        while (!readUntil(fd, kRequest).empty()) {
            if (requests) ++*requests;
            if (!sendAll(fd, bytes)) return;
        }
    };
}

// Each connection: the first request is answered with `bytes`; then waits for the client to
// close, answering nothing more.
inline LoopbackPeer::Script sendingThenSilent(std::string bytes) {
    return [bytes](Socket fd) {
        if (!readUntil(fd, kRequest).empty() && sendAll(fd, bytes)) waitForClose(fd);
    };
}

// Each connection: the first request is answered with `bytes`, then the connection is closed.
inline LoopbackPeer::Script answeringThenClosing(std::string bytes) {
    return [bytes](Socket fd) {
        if (!readUntil(fd, kRequest).empty()) sendAll(fd, bytes);
    };
}

}  // namespace pelvan::test
