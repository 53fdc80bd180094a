// The media-player bus seen from the program: its queued commands applied on the UI
// thread, what plays handed to the module after every message, and the listener thread
// that wakes the update step when commands wait.
#include <poll.h>

#include "apps/mpris/mpris.hpp"
#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/library/files.hpp"
#include "sys/files/named.hpp"
#include "sys/uri/uri.hpp"

namespace veska_music {

namespace {

// What Raise does: the window brought forward, or declared again when it was closed.
Cmd raise_window(State& s) {
    if (s.window_open) return raise();
    // The flag is enough: surfaces declares the window from it.
    s.window_open = true;
    return {};
}

}  // namespace

Cmd bus_commands(State& s) {
    std::vector<Cmd> out;
    // The queue is emptied in one go, because bus_listen posts a single wake for however many
    // commands one call of process() found.
    while (std::optional<mpris::Command> c = mpris::take()) {
        using mpris::Kind;
        switch (c->kind) {
            case Kind::Play_Pause:
                play_pause(s);
                break;
            case Kind::Play:
                // play_pause is a toggle, so Play reaches it only when nothing is playing;
                // otherwise a second Play would pause the song.
                if (s.paused || !s.loaded) play_pause(s);
                break;
            case Kind::Pause:
            case Kind::Stop:
                // Stop is handled as a pause: the song and its place are kept.
                if (!s.paused) player_set(s.player, "pause", "yes");
                break;
            case Kind::Next:
                next(s);
                break;
            case Kind::Previous:
                previous(s);
                break;
            case Kind::Raise:
                out.push_back(raise_window(s));
                break;
            case Kind::Quit:
                // Saved before leaving. The return skips the commands still queued, the ones
                // gathered in `out` and the publish at the end.
                session_save(s);
                return veska::quit<Msg>();
            case Kind::Seek:
                // Relative to the current place: at 30 seconds, a num of 10 seeks to 40.
                // Set_Position below passes its number on as the place itself.
                seek(s, s.position + c->num);
                break;
            case Kind::Set_Position:
                seek(s, c->num);
                break;
            case Kind::Open_Uri: {
                const std::string path = uri_path(c->text);
                if (path.empty()) break;
                // Raised before the file is looked at, so that a refusal's toast also has a window
                // to appear in.
                out.push_back(raise_window(s));
                // Looked at, never opened here: a FIFO under a song's name is refused, not waited on.
                if (const files::Named named = files::look_named(path); named.kind == files::Named_Kind::File)
                    play_path(s, path);
                else
                    toast(s, uri::named_file_text(path, named.kind));
                break;
            }
            case Kind::Volume:
                // The bus counts volume from 0 to 1 and the State from 0 to 100: 0.35 becomes 35,
                // and 1.5 is held at 100.
                s.volume = std::clamp(c->num, 0.0, 1.0) * 100;
                s.muted = false;
                player_volume(s.player, s.volume);
                break;
            case Kind::Loop_Status: {
                const auto i = static_cast<std::int64_t>(c->num);
                // The same numbers that publish sends: 1 for One, 2 for All, anything else is Off.
                // Change both together.
                s.order.repeat = i == 1 ? Repeat::One : i == 2 ? Repeat::All : Repeat::Off;
                set_loop(s);
                refresh_next(s);
                break;
            }
            case Kind::Shuffle:
                s.order.shuffle = c->num != 0;
                if (s.order.shuffle)
                    reshuffle(s.order, s.order.pos);
                else
                    s.order.perm.clear();
                // The song that follows depends on the mode, so the one already lined up has to be
                // chosen again.
                refresh_next(s);
                break;
            default:
                break;
        }
    }
    publish(s);
    if (out.empty()) return {};
    if (out.size() == 1) return std::move(out.front());
    Cmd b{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : out) b.core.cmds.push_back(std::move(c.core));
    return b;
}

void publish(const State& s) {
    if (!s.on_bus) return;
    mpris::Published p;
    // Without a current song only the modes and the volume are filled in, and the other fields
    // keep their defaults.
    const bool playing = s.loaded && !s.order.current.empty();
    p.loop = s.order.repeat == Repeat::All ? 2 : s.order.repeat == Repeat::One ? 1 : 0;
    p.shuffle = s.order.shuffle;
    p.volume = s.volume / 100;
    if (playing) {
        // A list that has run out counts as paused, even though `paused` itself may be false.
        p.status = s.paused || s.ended ? "Paused" : "Playing";
        if (const auto t = s.lib.by_path.find(s.order.current); t != s.lib.by_path.end()) {
            const Track& track = s.lib.tracks[static_cast<std::size_t>(t->second)];
            p.title = track.title;
            p.artist = track.artist;
            p.album = track.album;
            if (!track.art.empty()) p.art_url = file_uri(track.art);
        } else {
            // A file outside the library has no tags here, so its name stands in for the title.
            p.title = file_stem(s.order.current);
        }
        p.track = mpris::track_path(mpris::Build::Music, s.order.current);
        // Seconds become whole microseconds: 215.5 is sent as 215500000.
        p.length_us = static_cast<std::int64_t>(s.duration * 1'000'000);
        if (s.muted) p.volume = 0;
        p.position_us = static_cast<std::int64_t>(s.position * 1'000'000);
        p.can_next = !order_peek(s.order).empty();
        p.can_previous = true;
    }
    mpris::update(p);
}

// Runs off the UI thread, so it never touches the State and only posts a wake; bus_commands does
// the rest.
void bus_listen(veska::Job& job) {
    const int fd = mpris::fd();
    if (fd < 0) return;
    while (!veska::job_stopped(job)) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // The half-second limit lets the loop notice a stop request on a silent bus. An
        // interrupted poll also just goes round again.
        if (poll(&p, 1, 500) <= 0) continue;
        // A closed or broken descriptor would make poll return at once each time, so the job ends
        // here.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        if (mpris::process() > 0) veska::job_post(job, Msg{msg::Bus_Wake{}});
    }
}

}  // namespace veska_music
