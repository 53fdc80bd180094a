/*
 * Runs the picture decoder's child modes first, then lets the command line end the program with
 * its own exit status, and otherwise hands over to veska_videos::main.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_videos/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-videos [FILE|URI]\n"
    "\n"
    "Plays videos; opens the one given, in the player already running if there is one.\n";

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);  // the picture decoder's sandboxed children
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-videos", .usage = usage})) return *end;
    return veska_videos::main(argc, argv);
}
