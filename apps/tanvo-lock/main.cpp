// tanvo-lock: locks the session now. On the desktop's compositor it asks the compositor (IPC
// `lock`), which hides the session at once and starts the screen locker itself; elsewhere it
// starts the screen locker that is installed, tanvo-locker or else the classic one,
// morrin-locker. Where the session can't be locked (no locker is installed) it says so, in a
// notification and on standard error, and ends with status 1: the screen stays unlocked, and
// the user is not left thinking otherwise.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// How long a locker started here is given to say that the lock holds.
constexpr std::chrono::milliseconds ready_wait{8000};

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
    // The locker says on its ready descriptor that the lock holds; one that ends without saying
    // so was refused (a compositor that lets only the locker it starts lock, such as the
    // desktop's when its socket could not be reached) or failed, and the screen isn't locked.
    for (const char* locker : {"tanvo-locker", "morrin-locker"}) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            std::fprintf(stderr, "tanvo-lock: couldn't start %s (pipe: %s)\n", locker, std::strerror(errno));
            return 1;
        }
        auto started = spawn::start_detached(
            {.argv = {locker, "--ready-fd", "3"}, .new_session = true, .give_fds = {{ready[1], 3}}});
        ::close(ready[1]);
        if (!started) {
            ::close(ready[0]);
            if (started.error().step == spawn::Step::Lookup) continue;
            std::fprintf(stderr, "tanvo-lock: couldn't start %s (%s)\n", locker,
                         spawn::failure_text(started.error()).c_str());
            return 1;
        }
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        const bool answered = ::poll(&p, 1, int(ready_wait.count())) == 1;
        const bool locked = !answered || ::read(ready[0], &byte, 1) == 1;  // no answer yet: it may still lock
        ::close(ready[0]);
        if (locked) return 0;
        return not_locked(std::string(locker) + " ended without locking the session",
                          "The screen locker could not lock the session.");
    }
    return not_locked("no screen locker (tanvo-locker or morrin-locker) is installed",
                      "No screen locker is installed.");
}
