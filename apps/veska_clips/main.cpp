/*
 * Lets the shared command line code answer first and exits with its code if there is one;
 * otherwise the editor gets the arguments.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_clips/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-clips [PROJECT|FILE...]\n"
    "\n"
    "The video editor; opens the project, or a new one with the files given.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-clips", .usage = usage})) return *end;
    return veska_clips::main(argc, argv);
}
