/*
 * Lets the shared command line code answer first and exits with its result, or else runs the task
 * manager.
 */
#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_tasks/core/state.hpp"

namespace {

constexpr std::string_view usage =
    "usage: tanvo-tasks\n"
    "\n"
    "The programs and processes running, and what they use.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-tasks", .usage = usage})) return *end;
    return veska_tasks::main(argc, argv);
}
