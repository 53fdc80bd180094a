/*
 * Lets cmdline::answer look at the arguments first; if it gives a status the process ends with
 * that, and otherwise the arguments go on to veska_console::main, which runs the terminal.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_console/core/state.hpp"

namespace {

// What follows -e belongs to PROGRAM, even words that look like options.
constexpr cmdline::Option options[] = {{.name = "-e", .ends_options = true}};
constexpr std::string_view usage =
    "usage: tanvo-console [-e PROGRAM [ARG...]]\n"
    "\n"
    "The terminal; runs the user's shell, or PROGRAM.\n"
    "\n"
    "Options:\n"
    "  -e PROGRAM [ARG...]  run PROGRAM with its arguments in place of the shell\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv,
                                   {.name = "tanvo-console", .usage = usage, .options = options}))
        return *end;
    return veska_console::main(argc, argv);
}
