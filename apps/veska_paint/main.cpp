/*
 * Lets cmdline::answer look at the arguments first and exits with its result if it gives one;
 * otherwise the paint program runs with the same arguments.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_paint/core/state.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--paint-open"}};
constexpr std::string_view usage =
    "usage: tanvo-paint [FILE|URI]\n"
    "\n"
    "The painting and photo editor; opens the picture given.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-paint", .usage = usage, .options = options}))
        return *end;
    return veska_paint::main(argc, argv);
}
