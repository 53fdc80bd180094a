#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

// Sanitizer settings of every test program, whether CTest or a person starts it.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=" TANVO_ASAN_SUPPRESSIONS;
}
extern "C" const char* __lsan_default_options() { return "suppressions=" TANVO_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
    testkit::isolate_environment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
