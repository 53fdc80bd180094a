/*
 * Starts the locker in three steps whose order matters: picdecode sees the arguments first, the
 * command-line table may then end the run with a status, and only otherwise does the locker proper
 * begin, with the same arguments.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_locker/core/state.hpp"

namespace {

// The same five options are described in the usage text below, so a change to one needs the other.
constexpr cmdline::Option options[] = {{.name = "--preview"},
                                       {.name = "--secondary"},
                                       {.name = "--demo", .takes_value = true},
                                       {.name = "--wallpaper", .takes_value = true},
                                       {.name = "--ready-fd", .takes_value = true}};
constexpr std::string_view usage =
    "usage: tanvo-locker [--preview [--demo MODE]] [--wallpaper FILE] [--ready-fd FD]\n"
    "\n"
    "The screen locker: locks the session, and unlocks it with the user's password.\n"
    "\n"
    "Options:\n"
    "  --preview   show the lock screen in a window, locking nothing\n"
    "  --demo MODE  with --preview: the lock screen idle, typing or waiting (idle, typing, wait)\n"
    "  --secondary  a lock screen of a screen other than the first\n"
    "  --wallpaper FILE  the picture behind the lock screen\n"
    "  --ready-fd FD  write a line to FD once the session is locked\n";

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    // An empty result means that the run goes on; a value is the exit status to leave with.
    if (auto end = cmdline::answer(argc, argv,
                                   {.name = "tanvo-locker", .usage = usage, .options = options}))
        return *end;
    return veska_locker::main(argc, argv);
}
