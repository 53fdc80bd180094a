/*
 * Checks the command line against the option table first; that check can end the program with an
 * exit status, and otherwise the same arguments go on to veska_files::main, which runs the file
 * manager.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_files/core/state.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--select", .takes_value = true},
                                       {.name = "--usage"},
                                       {.name = "--desktop"},
                                       {.name = "--unlock-drives"},
                                       {.name = "--decode-picture"}};
// --decode-picture is in the table above but has no line here, so it is accepted without appearing
// in the help.
constexpr std::string_view usage =
    "usage: tanvo-files [FOLDER|FILE|URI...]\n"
    "       tanvo-files --select PATH\n"
    "       tanvo-files --usage [FOLDER]\n"
    "\n"
    "The file manager; opens the folder given (a file: its folder, with the file selected).\n"
    "\n"
    "Options:\n"
    "  --select PATH   open the folder holding PATH, with PATH selected\n"
    "  --usage [FOLDER]  show what takes the space of FOLDER (else of the home folder)\n"
    "  --desktop       show the desktop's icons\n"
    "  --unlock-drives  ask for the passwords of the encrypted drives, then end\n";

}  // namespace

int main(int argc, char** argv) {
    // A value here is the exit status, returned before the file manager starts.
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-files", .usage = usage, .options = options}))
        return *end;
    return veska_files::main(argc, argv);
}
