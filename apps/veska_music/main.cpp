/*
 * Start-up runs in a fixed order: the tag probe's child mode comes first, then the command line
 * gets its chance to answer and end the program, and only then does the player itself start.
 */
#include "apps/avprobe/avprobe.hpp"
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_music/core/state.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--list"}, {.name = "--decode-picture"}};
constexpr std::string_view usage =
    "usage: tanvo-music [FILE|URI]\n"
    "       tanvo-music --list\n"
    "\n"
    "Plays the music of the Music folder; plays the file given.\n"
    "\n"
    "Options:\n"
    "  --list      print the library's tracks (length, album, title), then end\n";

}  // namespace

int main(int argc, char** argv) {
    avprobe::child_mode(argc, argv);  // the tag probe's children
    // An answer given here carries the exit status.
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-music", .usage = usage, .options = options}))
        return *end;
    return veska_music::main(argc, argv);
}
