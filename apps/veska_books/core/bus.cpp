// The media-player bus seen from the books program: queued commands applied to the
// audiobook, what plays published after every message, the listener thread, and raising.
#include <poll.h>

#include <filesystem>

#include "apps/compipc/compipc.hpp"
#include "apps/mpris/mpris.hpp"
#include "apps/veska_books/core/state.hpp"

namespace veska_books {

namespace {

// Links the media-player bus to the State in both directions. Inward, bus_listen waits on the bus
// in its own thread and posts a Bus_Wake without touching the State; bus_commands then empties the
// queue and calls the same functions for play, seek and open that take the State elsewhere.
// Outward, publish builds the full picture of what plays from the State and hands it over. Raising
// the window is either a flag or a job.
void raise_work(veska::Job&) {
    (void)compipc::focus_own_window("tanvo-books");
}

void add(Cmd& batch, Cmd c) {
    if (c.core.kind != veska::Cmd_Kind::None) batch.core.cmds.push_back(std::move(c.core));
}

}  // namespace

// With the window closed, setting the flag is enough, as surfaces then describes it again. An open
// window is focused in a job, off the caller's thread.
Cmd raise(State& s) {
    if (!s.window) {
        s.window = true;
        return {};
    }
    return veska::job<Msg>(raise_work, nullptr, {});
}

Cmd bus_commands(State& s) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    // One wake can stand for several commands, so the queue is read until it is empty.
    while (std::optional<mpris::Command> c = mpris::take()) {
        using mpris::Kind;
        switch (c->kind) {
            case Kind::Play_Pause:
                play_pause(s);
                break;
            case Kind::Play:
                // play_pause toggles, so Play may act only while paused or it would stop the
                // sound.
                if (s.paused) play_pause(s);
                break;
            case Kind::Pause:
            case Kind::Stop:
                if (!s.paused) set("pause", "yes");
                break;
            case Kind::Next:
                if (s.book) {
                    // On the last of three chapters k is 3, no chapter has that index and the
                    // command does nothing.
                    const std::int64_t k = std::max<std::int64_t>(chapter_at(*s.book, s.pos), 0) + 1;
                    if (k < static_cast<std::int64_t>(s.book->chapters.size()))
                        seek(s, s.book->chapters[static_cast<std::size_t>(k)].start);
                }
                break;
            case Kind::Previous:
                chapter_step(s, -1);
                break;
            case Kind::Raise:
                add(out, raise(s));
                break;
            case Kind::Quit:
                // The place is saved before quitting; commands still queued and the batch so far
                // are dropped.
                save_place(s);
                return veska::quit<Msg>();
            case Kind::Seek:
                seek(s, s.pos + c->num);
                break;
            case Kind::Set_Position:
                seek(s, c->num);
                break;
            case Kind::Rate:
                set_speed(s, c->num);
                break;
            case Kind::Open_Uri: {
                const std::string path = uri_path(c->text);
                // An address that gives no path is ignored before the window is raised.
                if (path.empty()) break;
                std::error_code ec;
                add(out, raise(s));
                add(out, std::filesystem::exists(path, ec) ? open_book(s, path) : missing_book(s, path));
                break;
            }
            case Kind::Volume:
                // The bus counts full volume as 1 and the State as 100: 0.8 becomes 80, and 2 is
                // held at 150. publish divides by 100 again.
                set_volume(s, std::clamp(c->num, 0.0, 1.5) * 100);
                break;
            default:
                break;
        }
    }
    publish(s);
    if (out.core.cmds.empty()) return {};
    return out;
}

void publish(const State& s) {
    if (!s.on_bus) return;
    mpris::Published p;
    if (s.book) {
        const Book& b = *s.book;
        const std::int64_t ch = chapter_at(b, s.pos);
        p.status = s.paused ? "Paused" : "Playing";
        // With two or more chapters the current one gives the title; a single chapter, or a place
        // before the first, gives the book's.
        p.title = b.chapters.size() >= 2 && ch >= 0 ? b.chapters[static_cast<std::size_t>(ch)].title : b.title;
        p.artist = b.author;
        p.album = b.title;
        if (!b.cover.empty()) p.art_url = file_uri(b.cover);
        p.length_us = static_cast<std::int64_t>(b.total * 1'000'000);
        p.rate = s.speed;
        p.volume = s.volume / 100;
        p.position_us = static_cast<std::int64_t>(s.pos * 1'000'000);
        // chapter_at gives -1 without chapters, and 0 < 0 is false; on the last of three it is 3 <
        // 3, false too.
        p.can_next = ch + 1 < static_cast<std::int64_t>(b.chapters.size());
        p.can_previous = true;
    }
    mpris::update(p);
}

void bus_listen(veska::Job& job) {
    const int fd = mpris::fd();
    if (fd < 0) return;
    while (!veska::job_stopped(job)) {
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // The wait ends after half a second at the latest so the stop flag is seen. A timeout and
        // an interrupted wait both just go round again.
        if (poll(&p, 1, 500) <= 0) continue;
        // A closed or broken descriptor makes poll return at once each time, so staying would spin
        // the thread.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        if (mpris::process() > 0) veska::job_post(job, Msg{msg::Bus_Wake{}});
    }
}

}  // namespace veska_books
