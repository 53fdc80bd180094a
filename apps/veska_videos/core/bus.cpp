// The media-player bus seen from the player: the listener job that wakes the update step,
// the queued commands applied on the UI thread, and raising the window through the
// compositor.
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <format>

#include "apps/compipc/compipc.hpp"
#include "apps/mpris/mpris.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "sys/uri/uri.hpp"

namespace veska_videos {

namespace {

// Takes media-player commands from the bus to the player in two halves. The listener job waits on
// the bus descriptor and posts a wake message; the update step then drains the queue in
// bus_commands, so the State is touched on the UI thread alone. Raising the window is a job too,
// which keeps the compositor call out of the update step.
void raise_work(veska::Job&) {
    (void)compipc::focus_own_window("tanvo-videos");
}

Cmd raise() {
    return veska::job<Msg>(raise_work, nullptr, {});
}

}  // namespace

void bus_listen(veska::Job& job) {
    const int fd = mpris::fd();
    if (fd < 0) return;
    while (!veska::job_stopped(job)) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // The 500 ms limit bounds how long a stopped job goes unnoticed. A timeout and an
        // interrupted poll both lead back to that check.
        if (::poll(&p, 1, 500) <= 0) continue;
        // A dead descriptor would make poll return at once each time, so the loop ends instead of
        // spinning.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        if (mpris::process() > 0) veska::job_post(job, Msg{msg::Bus_Wake{}});
    }
}

Cmd bus_commands(State& s) {
    std::vector<Cmd> out;
    const auto collect = [&](Cmd c) {
        if (c.core.kind != veska::Cmd_Kind::None) out.push_back(std::move(c));
    };
    // Takes until the queue is empty, so one wake covers several commands and a late wake finds
    // nothing to do.
    while (std::optional<mpris::Command> c = mpris::take()) {
        using mpris::Kind;
        switch (c->kind) {
            case Kind::Play_Pause:
                toggle_pause(s);
                break;
            case Kind::Play:
                // Checked first because toggle_pause would pause a video that already plays.
                if (s.paused || s.ended) toggle_pause(s);
                break;
            case Kind::Pause:
            case Kind::Stop:
                // Stop only pauses: the file stays open.
                if (s.loaded && !s.paused) player_send(s, {"set", "pause", "yes"});
                break;
            case Kind::Next:
                collect(s.next_path.empty() ? update(s, msg::Chapter_Step{1}) : update(s, msg::Go_Next{}));
                break;
            case Kind::Previous:
                collect(s.prev_path.empty() ? update(s, msg::Chapter_Step{-1}) : update(s, msg::Go_Prev{}));
                break;
            case Kind::Raise:
                // While pip is set, surfaces lists no main window that could be raised.
                s.pip = false;
                collect(raise());
                break;
            case Kind::Quit:
                // What came before is dropped; what waits behind stays queued.
                return update(s, msg::Close{});
            case Kind::Seek:
            case Kind::Set_Position:
                if (s.loaded)
                    player_send(s, {"seek", std::format("{:.3f}", c->num),
                                    c->kind == Kind::Seek ? "relative+exact" : "absolute+exact"});
                break;
            case Kind::Rate:
                speed_set(s, c->num);
                break;
            case Kind::Open_Uri: {
                const std::string path = uri::argument_path(c->text).value_or("");
                struct stat st {};
                // A URI that can't be read and a file that is gone are both dropped before the
                // window is raised.
                if (path.empty() || ::stat(path.c_str(), &st) != 0) break;
                collect(raise());
                collect(open_or_add(s, path));
                break;
            }
            case Kind::Volume:
                // The bus counts 1 as full volume, the player 100: 0.5 becomes 50, and 2.0 is held
                // to 130.
                volume_set(s, std::clamp(c->num, 0.0, 1.3) * 100);
                break;
            default:
                break;
        }
    }
    if (out.empty()) return {};
    if (out.size() == 1) return std::move(out.front());
    Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : out) all.core.cmds.push_back(std::move(c.core));
    return all;
}

}  // namespace veska_videos
