/*
 * Lets the shared command line code answer first and returns its exit code if it gives one;
 * otherwise the welcome program itself runs.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_welcome/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-welcome\n"
    "\n"
    "The first start of the desktop: the look, accounts, backups and what to bring along.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-welcome", .usage = usage}))
        return *end;
    return veska_welcome::main();
}
