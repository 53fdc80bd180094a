/*
 * Hands the command line to cmdline::answer first, and a status it returns ends the process at
 * once. Otherwise the arguments, program name included, are stored with set_args, which has to
 * come before veska_settings::main, since that reads them back through args() to choose its mode.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_settings/settings.hpp"

namespace {

// --effects-demo is accepted here though the usage text does not list it.
constexpr cmdline::Option options[] = {{.name = "--page", .takes_value = true},
                                       {.name = "--row", .takes_value = true},
                                       {.name = "--apply-gtk"},
                                       {.name = "--index"},
                                       {.name = "--effects-demo"}};
constexpr std::string_view usage =
    "usage: tanvo-settings [--page PAGE [--row ROW]]\n"
    "       tanvo-settings --apply-gtk\n"
    "\n"
    "The desktop's settings.\n"
    "\n"
    "Options:\n"
    "  --page PAGE  open at the pane PAGE (network, display, sound, privacy...)\n"
    "  --row ROW   with --page: show the setting ROW of that pane\n"
    "  --apply-gtk  write the look of the desktop into the GTK settings, then end\n"
    "  --index     print the index of the settings the search finds, then end\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv,
                                   {.name = "tanvo-settings", .usage = usage, .options = options}))
        return *end;
    veska_settings::set_args({argv, argv + argc});
    veska_settings::main();
    return 0;
}
