// A bound on every test case: a test still running after kTestBound is reported by name and the
// suite's process ends with a failure, so a hang never holds the run and always names its test.
#pragma once

#include <chrono>

namespace pelvan::test {

// Far above the slowest test of any suite (about a minute under ThreadSanitizer on a loaded
// 2-core machine), well below the suites' own time-outs.
constexpr std::chrono::seconds kTestBound{150};

// Installs the watchdog in GoogleTest's listeners; call once, after InitGoogleTest.
void watchEveryTest();

}  // namespace pelvan::test
