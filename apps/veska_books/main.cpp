/*
 * Entry point of the books program: the two helper-child hooks run first, then the command line
 * may end the run, and otherwise the program proper starts.
 */
#include "apps/avprobe/avprobe.hpp"
#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_books/core/state.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--probe", .takes_value = true}};
constexpr std::string_view usage =
    "usage: tanvo-books [FILE|URI]\n"
    "\n"
    "Reads e-books and plays audiobooks; opens the book given.\n";

}  // namespace

int main(int argc, char** argv) {
    avprobe::child_mode(argc, argv);     // the tag probe's children
    picdecode::child_modes(argc, argv);  // the picture decoder's sandboxed children
    // A held value is the exit status; an empty one means carry on.
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-books", .usage = usage, .options = options}))
        return *end;
    return veska_books::main(argc, argv);
}
