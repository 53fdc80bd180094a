// tanvo-store: the software store. The picture decoder's child, its command-line modes, or
// its window: a later start hands its argument to the store already running and ends.
#include <string>
#include <vector>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_store/bus/bus.hpp"
#include "apps/veska_store/cli/cli.hpp"
#include "apps/veska_store/state/state.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);  // the screenshot decoder's sandboxed child
    std::vector<std::string_view> args(argv + 1, argv + argc);
    veska_store::Start_Args start = veska_store::start_args(args);
    if (start.mode == veska_store::Start_Mode::Cli) return veska_store::cli(args);
    if (veska_store::hand_over(start.first)) return 0;
    // A failed run ends with a line naming the error and status 1.
    return veska_store::run_store(std::move(start.first), true);
}
