// The framer: whole requests out of a byte stream by their MBAP length, however TCP cuts
// the stream into segments; a length that cannot be Modbus ends the stream.
#include "modbus/request_framer.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace pelvan {
namespace {

using test::bytes;
using test::modbusFrame;
using Requests = std::vector<std::string>;

// Requests of four lengths whose bytes differ, so that a shifted or mixed frame shows: a read
// (12 bytes), a write of one register (15), a function code alone (8), the longest PDU (260).
Requests fourRequests() {
    return {test::modbusRequest(0x0102, 0x0304, 6, 1, 3, 0x0506, 0x0708),
            modbusFrame(0x1112, 2, bytes({16, 0, 18, 0, 1, 2, 0x15, 0x16})),
            modbusFrame(0x2122, 3, bytes({17})),
            modbusFrame(0x3132, 4, std::string(1, '\x2B') + std::string(252, '\x33'))};
}

std::string joined(const Requests& requests) {
    return std::accumulate(requests.begin(), requests.end(), std::string());
}

// Feeds `stream` cut into segments of `sizes`, which add up to its size; checks after every
// segment that exactly the requests it completed came out. Returns all that came out.
Requests frameStream(const Requests& requests, const std::vector<size_t>& sizes) {
    const std::string stream = joined(requests);
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), size_t{0}), stream.size());
    RequestFramer framer;
    Requests out;
    size_t at = 0;
    for (const size_t size : sizes) {
        EXPECT_TRUE(
            framer.feed(std::string_view(stream).substr(at, size), [&](const uint8_t* request, size_t n) {
                out.emplace_back(reinterpret_cast<const char*>(request), n);
            }));
        at += size;
        size_t whole = 0;
        for (size_t end = 0; whole < requests.size() && end + requests[whole].size() <= at; ++whole)
            end += requests[whole].size();
        EXPECT_EQ(out.size(), whole) << "after " << at << " bytes";
    }
    return out;
}

struct Segmentation {
    const char* what;
    std::vector<size_t> sizes;
};

void PrintTo(const Segmentation& s, std::ostream* os) { *os << s.what; }

class RequestFramerTest : public ::testing::TestWithParam<Segmentation> {};

TEST_P(RequestFramerTest, RequestsComeOutWholeAndInOrder) {
    const Requests requests = fourRequests();
    EXPECT_EQ(frameStream(requests, GetParam().sizes), requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestFramerTest,
                         ::testing::Values(Segmentation{"AllInOneSegment", {295}},
                                           Segmentation{"OneRequestPerSegment", {12, 15, 8, 260}},
                                           Segmentation{"OneByteAtATime", std::vector<size_t>(295, 1)},
                                           Segmentation{"CutInTheLengthField", {5, 20, 270}},
                                           Segmentation{"CutRightAfterTheLengthField", {18, 17, 260}},
                                           Segmentation{"TwoAndAPartialThenTheRest", {30, 265}},
                                           Segmentation{"EmptySegmentsBetween", {0, 7, 0, 5, 0, 283}},
                                           Segmentation{"LongestSpanningThreeSegments", {40, 100, 155}}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.what); });

TEST(RequestFramerSplitTest, EachRequestSplitAtEveryPosition) {
    const Requests requests = fourRequests();
    const size_t total = joined(requests).size();
    size_t start = 0;
    for (const std::string& request : requests) {
        for (size_t cut = 1; cut < request.size(); ++cut) {
            SCOPED_TRACE(request.size());
            SCOPED_TRACE(cut);
            const std::vector<size_t> sizes = {start + cut, total - start - cut};
            EXPECT_EQ(frameStream(requests, sizes), requests);
        }
        start += request.size();
    }
}

// Lengths that cannot be Modbus: the requests before them come out, nothing after them, and
// the framer takes nothing more.
TEST(RequestFramerLengthTest, ALengthOutside2To254EndsTheStream) {
    const std::string good = test::modbusRequest(1, 0, 6, 0, 3, 0, 1);
    for (const int length : {0, 1, 255, 65535}) {
        SCOPED_TRACE(length);
        const std::string bad = bytes({0, 2, 0, 0, length >> 8, length & 0xFF, 0, 3, 0, 0, 0, 1});
        for (const size_t cut : {size_t{0}, good.size() + 5, good.size() + 6}) {
            SCOPED_TRACE(cut);
            const std::string stream = good + bad + good;
            RequestFramer framer;
            Requests out;
            const auto keep = [&](const uint8_t* request, size_t n) {
                out.emplace_back(reinterpret_cast<const char*>(request), n);
            };
            bool fed = true;
            if (cut > 0) fed = framer.feed(std::string_view(stream).substr(0, cut), keep);
            fed = fed && framer.feed(std::string_view(stream).substr(cut), keep);
            EXPECT_FALSE(fed);
            EXPECT_EQ(out, Requests{good});
            EXPECT_FALSE(framer.feed(good, keep));
            EXPECT_EQ(out.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace pelvan
