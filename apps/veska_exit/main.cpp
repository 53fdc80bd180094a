/*
 * Lets the shared command-line helper answer first, and opens the dialog only when that yields no
 * exit status.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_exit/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-exit\n"
    "\n"
    "Lock, log out, suspend, restart or shut down.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-exit", .usage = usage})) return *end;
    return veska_exit::main();
}
