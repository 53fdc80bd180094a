// Sanitizer settings of every test program, whether CTest or a person starts it. A test
// program run again as a child inside a sandbox does not see the source tree; it goes on
// without the suppressions there.
#include <unistd.h>

extern "C" const char* __asan_default_options() {
    static constexpr const char* base =
        "detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1";
    if (::access(TANVO_ASAN_SUPPRESSIONS, R_OK) != 0) return base;
    return "detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:suppressions="
        TANVO_ASAN_SUPPRESSIONS;
}
extern "C" const char* __lsan_default_options() {
    if (::access(TANVO_LSAN_SUPPRESSIONS, R_OK) != 0) return "print_suppressions=0";
    return "suppressions=" TANVO_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
