// tanvo-lock: locks the session now by starting the screen locker that is installed,
// tanvo-locker or else the classic one, morrin-locker. Where neither is installed it says
// so, in a notification and on standard error, and ends with status 1: the screen stays
// unlocked, and the user is not left thinking otherwise.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "apps/background/command_line.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-lock\n"
    "Locks the session now with the screen locker (tanvo-locker, else morrin-locker).\n"
    "Without one, says so and ends with status 1.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = background::no_arguments(argc, argv, "tanvo-lock", usage)) return *end;
    for (const char* locker : {"tanvo-locker", "morrin-locker"}) {
        auto started = spawn::start_detached({.argv = {locker}, .new_session = true});
        if (started) return 0;
        if (started.error().step != spawn::Step::Lookup) {
            std::fprintf(stderr, "tanvo-lock: couldn't start %s (%s)\n", locker,
                         spawn::failure_text(started.error()).c_str());
            return 1;
        }
    }
    std::fputs("tanvo-lock: the screen isn't locked: no screen locker (tanvo-locker or morrin-locker) is installed\n",
               stderr);
    (void)spawn::run({.argv = {"notify-send", "--app-name=Lock", "--icon=system-lock-screen", "The screen isn't locked",
                               "No screen locker is installed."},
                      .out = spawn::Output::Null,
                      .err = spawn::Output::Null},
                     std::chrono::seconds(5));
    return 1;
}
