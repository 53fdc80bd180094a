/*
 * Runs the update in the terminal, holding the lock from before the helper starts until the result
 * is shown and, on a terminal, Enter is pressed.
 */
#include "apps/tanvo-update/text/here.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "apps/tanvo-update/core/run.hpp"

namespace tanvo_update {

namespace {

// Runs the helper's full upgrade, showing its progress and apt's own lines; the outcome.
apthelper::Outcome upgrade(bool tty) {
    // On a terminal each progress text overwrites the last, and apt's own lines clear it and
    // scroll above. Elsewhere both are plain lines. Raw status lines that carry no progress are
    // dropped.
    apthelper::Outcome o = apthelper::run({"full-upgrade"}, true, [&](std::string_view l, const auto& moved) {
        if (moved)
            std::printf(tty ? "\r\033[K[%3lld%%] %s" : "[%3lld%%] %s\n", static_cast<long long>(moved->percent),
                        moved->what.c_str());
        else if (!l.starts_with("dlstatus:") && !l.starts_with("pmstatus:") && !l.starts_with("pmerror:") &&
                 !l.starts_with("pmconffile:"))
            std::printf(tty ? "\r\033[K%.*s\n" : "%.*s\n", int(l.size()), l.data());
        std::fflush(stdout);
    });
    if (tty) std::printf("\r\033[K");
    return o;
}

}  // namespace

int here() {
    const bool tty = ::isatty(1);
    int lock = take_lock();
    if (lock == -1) {
        std::fputs("tanvo-update: an update is already running\n", stderr);
        return 1;
    }
    std::puts("Installing the updates…");
    std::fflush(stdout);
    apthelper::Outcome o = upgrade(tty);
    const std::string said = outcome_words(o);
    std::printf("%s\n", said.c_str());
    notify(said);
    if (tty && ::isatty(0)) {
        std::fputs("Press Enter to close this window.", stdout);
        std::fflush(stdout);
        int c;
        // Stopping at EOF as well keeps a closed input from looping for ever.
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
    // A negative value means the update ran without a lock, so there is nothing to close.
    if (lock >= 0) ::close(lock);
    return o.ok ? 0 : 1;
}

}  // namespace tanvo_update
