// tanvo-store: the software store. Its command-line modes, or its window: a later start
// hands its argument to the store already running and ends.
#include <string>
#include <vector>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_store/bus/bus.hpp"
#include "apps/veska_store/cli/cli.hpp"
#include "apps/veska_store/state/state.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);  // the screenshot decoder's sandboxed child
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0].starts_with("--") && args[0] != "--updates") return veska_store::cli(args);
    const std::string first = args.empty() ? std::string() : std::string(args[0]);
    if (veska_store::hand_over(first)) return 0;
    return veska_store::run_store(first, true);
}
