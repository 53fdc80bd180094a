/*
 * Entry point of the editor: cmdline::answer may settle the run from the arguments and give the
 * exit code; otherwise veska_code::main takes over.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_code/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-code [FILE|FOLDER...]\n"
    "\n"
    "The code editor; opens the files and folders given, in the editor already running if there is one.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-code", .usage = usage})) return *end;
    return veska_code::main(argc, argv);
}
