/*
 * Starts the text editor from the command line. cmdline::answer checks the arguments first,
 * against the usage text and the options; if it yields a value, main ends with it, and otherwise
 * veska_editor::main gets the same argc and argv.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_editor/core/state.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--new"}, {.name = "--export"}};
constexpr std::string_view usage =
    "usage: tanvo-editor [--new] [+LINE] [FILE...]\n"
    "       tanvo-editor --export FILE OUT\n"
    "\n"
    "The text editor; opens the files given (at LINE), in the editor already running if there is one.\n"
    "\n"
    "Options:\n"
    "  --new       open a new, empty document\n"
    "  --export FILE OUT  write FILE in the format OUT's extension names, then end\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-editor", .usage = usage, .options = options}))
        return *end;
    return veska_editor::main(argc, argv);
}
