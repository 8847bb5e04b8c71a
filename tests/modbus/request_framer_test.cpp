// The framer: whole requests out of a byte stream, however TCP cuts it into segments.
#include "modbus/request_framer.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace pelvan {
namespace {

using Requests = std::vector<std::string>;

// Three requests whose every byte differs, so that a shifted or mixed frame shows.
Requests threeRequests() {
    return {test::modbusRequest(0x0102, 0x0304, 6, 1, 3, 0x0506, 0x0708),
            test::modbusRequest(0x1112, 0x1314, 6, 2, 4, 0x1516, 0x1718),
            test::modbusRequest(0x2122, 0x2324, 6, 3, 6, 0x2526, 0x2728)};
}

// Feeds `stream` cut into segments of `sizes`, which add up to its size; checks after every
// segment that exactly the requests it completed came out. Returns all that came out.
Requests frameStream(const std::string& stream, const std::vector<size_t>& sizes) {
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), size_t{0}), stream.size());
    RequestFramer framer;
    Requests out;
    size_t at = 0;
    for (const size_t size : sizes) {
        framer.feed(std::string_view(stream).substr(at, size), [&](const uint8_t* request) {
            out.emplace_back(reinterpret_cast<const char*>(request), kModbusRequestSize);
        });
        at += size;
        EXPECT_EQ(out.size(), at / kModbusRequestSize) << "after " << at << " bytes";
    }
    return out;
}

std::string joined(const Requests& requests) {
    return std::accumulate(requests.begin(), requests.end(), std::string());
}

struct Segmentation {
    const char* what;
    std::vector<size_t> sizes;
};

void PrintTo(const Segmentation& s, std::ostream* os) { *os << s.what; }

class RequestFramerTest : public ::testing::TestWithParam<Segmentation> {};

TEST_P(RequestFramerTest, RequestsComeOutWholeAndInOrder) {
    const Requests requests = threeRequests();
    EXPECT_EQ(frameStream(joined(requests), GetParam().sizes), requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestFramerTest,
    ::testing::Values(Segmentation{"AllInOneSegment", {36}},
                      Segmentation{"OneRequestPerSegment", {12, 12, 12}},
                      Segmentation{"OneByteAtATime", std::vector<size_t>(36, 1)},
                      Segmentation{"TwoRequestsAndAPartial", {30, 6}},
                      Segmentation{"PartialThenTwoAndAPartialThenRest", {5, 24, 7}},
                      Segmentation{"PartialCompletedByOneByte", {11, 1, 24}},
                      Segmentation{"EmptySegmentsBetween", {0, 7, 0, 5, 0, 24}},
                      Segmentation{"PartialSpanningThreeSegments", {3, 4, 4, 25}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.what); });

TEST(RequestFramerSplitTest, RequestSplitAtEveryPosition) {
    const Requests requests = threeRequests();
    const std::string stream = joined(requests);
    for (size_t first = 1; first < kModbusRequestSize; ++first) {
        SCOPED_TRACE(first);
        // The second request split at the same position as the first.
        EXPECT_EQ(frameStream(stream, {first, kModbusRequestSize, stream.size() - first - kModbusRequestSize}),
                  requests);
    }
}

}  // namespace
}  // namespace pelvan
