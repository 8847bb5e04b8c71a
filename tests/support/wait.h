// Waiting for a condition with a time limit: the one patience every test suite waits with.
#pragma once

#include <chrono>
#include <functional>

namespace pelvan::test {

// How long a test waits for what should happen. Generous: the tests must pass on a loaded
// 2-core machine, also under sanitizers, and a gateway process takes a few seconds of its own
// before its first poll. A wait returns as soon as its condition holds, so only a failing
// test waits this long.
constexpr std::chrono::milliseconds kPatience{30000};

// Polls `condition` every few milliseconds until it holds or `patience` has passed; returns its
// last value. The condition may do work of its own each time (handle window events, say).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

}  // namespace pelvan::test
