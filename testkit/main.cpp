#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

int main(int argc, char** argv) {
    testkit::isolate_environment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
