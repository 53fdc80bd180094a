// The message union's making, copying, moving and freeing (state.hpp), and the clocks.
#include <time.h>

#include "apps/veska_books/core/state.hpp"
#include "veska/picture/image.hpp"

namespace veska_books {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

namespace {
// Setting the system time doesn't move this clock, so a deadline built on it, such as sleep_at,
// still holds.
std::int64_t mono_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Rounded down to whole milliseconds: 5 s and 250,999,999 ns give 5250.
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}
std::int64_t wall_now() {
    return static_cast<std::int64_t>(time(nullptr));
}
}  // namespace

// Handed out by reference: a pointer replaced here serves later mono_ms() and wall_s() calls,
// which don't check for null.
Clocks& clocks() {
    static Clocks c{mono_now, wall_now};
    return c;
}
std::int64_t mono_ms() {
    return clocks().mono_ms();
}
std::int64_t wall_s() {
    return clocks().wall_s();
}

}  // namespace veska_books
