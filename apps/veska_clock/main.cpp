/*
 * Lets cmdline answer the arguments first and exits with its result if there is one; otherwise
 * runs the clock.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_clock/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-clock\n"
    "\n"
    "Alarms, timers, the stopwatch and the time of other places.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-clock", .usage = usage})) return *end;
    return veska_clock::main();
}
