// The entry of every test suite: GoogleTest's, with the watchdog on each test case.
#include "support/test_watchdog.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pelvan::test::watchEveryTest();
    return RUN_ALL_TESTS();
}
