// tanvo-store: the software store. The picture decoder's child, its command-line modes, or
// its window: a later start hands its argument to the store already running and ends.
#include <string>
#include <vector>

#include "apps/cmdline/cmdline.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_store/bus/bus.hpp"
#include "apps/veska_store/cli/cli.hpp"
#include "apps/veska_store/state/state.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--updates"},
                                       {.name = "--dump", .takes_value = true},
                                       {.name = "--search", .ends_options = true},
                                       {.name = "--explore"},
                                       {.name = "--flatpak", .ends_options = true}};
constexpr std::string_view usage =
    "usage: tanvo-store [--updates | FILE.deb]\n"
    "       tanvo-store --dump [N] | --search WORDS | --explore\n"
    "       tanvo-store --flatpak install|remove|update REF | --flatpak update-all\n"
    "\n"
    "The software store: applications from Debian and Flathub; opens the package FILE.deb given.\n"
    "\n"
    "Options:\n"
    "  --updates   open at the updates\n"
    "  --dump [N]  print the catalogue's counts and its first N applications, then end\n"
    "  --search WORDS  print the first applications a search for WORDS finds, then end\n"
    "  --explore   print the applications the explore page picks, then end\n"
    "  --flatpak install|remove|update REF  install, remove or update the Flathub application REF\n"
    "  --flatpak update-all  update every Flathub application\n";

}  // namespace

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);  // the screenshot decoder's sandboxed child
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-store", .usage = usage, .options = options}))
        return *end;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    veska_store::Start_Args start = veska_store::start_args(args);
    if (start.mode == veska_store::Start_Mode::Cli) return veska_store::cli(args);
    // A package's name that reaches no file (a FIFO, a folder) is refused at once, here.
    if (!start.first.empty() && start.first != "--updates" && !cmdline::named_file("tanvo-store", args[0])) return 1;
    if (veska_store::hand_over(start.first)) return 0;
    // A failed run ends with a line naming the error and status 1.
    return veska_store::run_store(std::move(start.first), true);
}
