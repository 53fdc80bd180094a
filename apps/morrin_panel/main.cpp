// tanvo-panel: the classic panel, one per output.
#include <clocale>

#include "apps/cmdline/cmdline.hpp"
#include "apps/morrin_panel/loop/loop.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-panel\n"
    "       tanvo-panel apps\n"
    "\n"
    "The classic mode's panel. With apps: print the applications its menu lists, then end.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-panel", .usage = usage})) return *end;
    std::setlocale(LC_ALL, "");
    return morrin_panel::run_panel(argc > 1 ? argv[1] : "");
}
