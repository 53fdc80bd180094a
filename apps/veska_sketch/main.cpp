/*
 * Lets cmdline::answer deal with the arguments first, and starts the drawing board only if that
 * returns no exit code.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_sketch/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-sketch [FILE|URI]\n"
    "\n"
    "The drawing board; opens the drawing given.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-sketch", .usage = usage})) return *end;
    return veska_sketch::main(argc, argv);
}
