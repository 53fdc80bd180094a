/*
 * Lets the shared command-line helper answer first and starts the timer only when it returns no
 * exit status.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_focus/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-focus\n"
    "\n"
    "The focus timer.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-focus", .usage = usage})) return *end;
    return veska_focus::main();
}
