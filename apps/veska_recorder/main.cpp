/*
 * Lets the command line be answered first and starts the recorder only if that doesn't already end
 * the program.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_recorder/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-recorder\n"
    "\n"
    "Records sound, and writes what was said.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-recorder", .usage = usage}))
        return *end;
    return veska_recorder::main();
}
