// tanvo-dictate: listens for the compositor's dictation keys and runs one session per
// dictation (session/session.hpp). No window, no arguments; SIGTERM ends it.
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "apps/cmdline/cmdline.hpp"
#include "apps/compipc/compipc.hpp"
#include "apps/veska_dictate/session/session.hpp"
#include "audio/audio.hpp"

namespace {

// Only sets the flag, since little else is allowed inside a signal handler; both loops in main
// read it.
void on_term(int) {
    veska_dictate::g_quit.store(true);
}

// One second, not cut short by a signal.
void pause_a_second() {
    timespec ts{1, 0};
    // nanosleep writes the time left back into ts, so a sleep broken off after 0.3 s goes on for
    // the other 0.7 s.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

constexpr std::string_view usage =
    "usage: tanvo-dictate\n"
    "\n"
    "Types what is said into the focused window.\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-dictate", .usage = usage}))
        return *end;
    using namespace veska_dictate;
    // Writing to a closed connection then returns an error instead of ending the process, and the
    // loop below can connect again.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    static Control control;
    audio::set_identity({.name = "Dictation", .icon = "tanvo-dictate", .role = "a11y"});

    // Each round connects and subscribes; a failure or a lost connection leads to a pause and
    // another try.
    while (!g_quit.load()) {
        auto conn = compipc::connect();
        if (conn && compipc::send_frame(*conn, comp::ZVO_MSG_SUBSCRIBE, {})) {
            while (!g_quit.load()) {
                pollfd p{conn->fd, POLLIN, 0};
                // The timeout lets a SIGTERM that lands just before poll be noticed within 250 ms.
                const int r = poll(&p, 1, 250);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) break;
                if (r == 0) continue;
                auto frame = compipc::read_frame(*conn);
                if (!frame) break;
                // Frames without the event bit are dropped; the bit is removed before the type is
                // passed on.
                if (frame->type & compipc::event_bit) on_event(control, frame->type & ~compipc::event_bit);
            }
        }
        if (!g_quit.load()) pause_a_second();
    }
    return 0;
}
