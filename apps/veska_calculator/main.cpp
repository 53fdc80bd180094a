/*
 * Lets the command line be answered first and starts the calculator only when that yields no exit
 * status to return.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_calculator/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-calculator\n"
    "\n"
    "The calculator, with a history, units and a programmer's mode.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-calculator", .usage = usage}))
        return *end;
    return veska_calculator::main();
}
