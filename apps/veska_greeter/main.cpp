/*
 * Starts the greeter or ends early: child_modes sees the arguments first, then they are checked
 * against the option table, and only when that yields no exit code does greeter_main run and
 * supply the process's exit status.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_greeter/core/program.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--preview"}, {.name = "--demo"}};
constexpr std::string_view usage =
    "usage: tanvo-greeter [--preview [--demo]]\n"
    "\n"
    "The login screen, which greetd starts in the compositor's login mode.\n"
    "\n"
    "Options:\n"
    "  --preview   show the login screen in a window, logging nobody in\n"
    "  --demo      with --preview: sample accounts in place of this computer's\n";

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    if (auto end = cmdline::answer(argc, argv,
                                   {.name = "tanvo-greeter", .usage = usage, .options = options}))
        return *end;
    return veska_greeter::greeter_main(argc, argv);
}
