// tanvo-lock: locks the session now. On the desktop's compositor it asks the compositor (IPC
// `lock`), which hides the session at once and starts the screen locker itself; elsewhere it
// starts the screen locker that is installed, tanvo-locker or else the classic one,
// morrin-locker. Where the session can't be locked (no locker is installed) it says so, in a
// notification and on standard error, and ends with status 1: the screen stays unlocked, and
// the user is not left thinking otherwise.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "apps/background/command_line.hpp"
#include "apps/compipc/compipc.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

constexpr const char* usage =
    "usage: tanvo-lock\n"
    "Locks the session now with the screen locker (tanvo-locker, else morrin-locker).\n"
    "Without one, says so and ends with status 1.\n";

// Says why on standard error and in a notification (`told`, a sentence).
int not_locked(const std::string& why, std::string told) {
    std::fprintf(stderr, "tanvo-lock: the screen isn't locked: %s\n", why.c_str());
    (void)spawn::run({.argv = {"notify-send", "--app-name=Lock", "--icon=system-lock-screen", "The screen isn't locked",
                               std::move(told)},
                      .out = spawn::Output::Null,
                      .err = spawn::Output::Null},
                     std::chrono::seconds(5));
    return 1;
}

// "no screen locker …" as "No screen locker ….": the compositor's reason as the notification's body.
std::string sentence(std::string reason) {
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return reason + ".";
}

}  // namespace

int main(int argc, char** argv) {
    if (auto end = background::no_arguments(argc, argv, "tanvo-lock", usage)) return *end;
    // The compositor's own lock: nothing of the session shows from now, whether or not the
    // locker it starts comes up. A compositor without the word (an older one) or none at all:
    // the locker locks by itself.
    if (auto c = compipc::connect()) {
        auto locked = compipc::command(*c, "lock");
        if (locked) return 0;
        if (!locked.error().starts_with("no command called"))
            return not_locked("the compositor says: " + locked.error(), sentence(locked.error()));
    }
    for (const char* locker : {"tanvo-locker", "morrin-locker"}) {
        auto started = spawn::start_detached({.argv = {locker}, .new_session = true});
        if (started) return 0;
        if (started.error().step != spawn::Step::Lookup) {
            std::fprintf(stderr, "tanvo-lock: couldn't start %s (%s)\n", locker,
                         spawn::failure_text(started.error()).c_str());
            return 1;
        }
    }
    return not_locked("no screen locker (tanvo-locker or morrin-locker) is installed",
                      "No screen locker is installed.");
}
