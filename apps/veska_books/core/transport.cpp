// The audiobook transport: play and pause with the resume rewind, seeks across the parts,
// chapter steps, speed and volume, the player's reports, and saving the place.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/mpris/mpris.hpp"
#include "apps/veska_books/core/state.hpp"

namespace veska_books {

namespace {

constexpr std::int64_t seek_guard_ms = 2000;

// A part of the book ended by itself `within` seconds into it (where the player stopped;
// where the part's sound ends when that was sought past). Well before the length its file
// claims, that is said once, naming the book (the part of a book of several), and what is
// newly known of its length is kept: the part's, the book's and the chapters'.
Cmd ended_early(State& s, std::int64_t part, double within) {
    if (!s.book || part < 0 || part >= std::ssize(s.book->parts)) return {};
    Book& b = *s.book;
    Part& p = b.parts[static_cast<std::size_t>(part)];
    const double real = std::min(within, p.dur);
    if (p.told || !(real > 0) || !cut_short(real, p.claimed)) return {};
    p.told = true;
    if (real < p.dur - 2) part_shorten(b, part, real);  // more than the player's reports lag
    s.pos = std::min(s.pos, b.total);
    write_whole(book_file(b.fp, "info"), info_text(b));
    return toast(s, ends_early_text(b, p));
}

// The player went on from the part shown to the next by itself (a seek sets the part it
// goes to first): the part left ended where playback last was in it.
Cmd moved_on(State& s, std::int64_t to) {
    if (!s.book || to != s.part + 1 || s.start_part >= 0 || s.part < 0 || s.part >= std::ssize(s.book->parts))
        return {};
    return ended_early(s, s.part, s.pos - s.book->parts[static_cast<std::size_t>(s.part)].start);
}

}  // namespace

std::string ends_early_text(const Book& b, const Part& p) {
    if (b.parts.size() == 1)
        return std::format("\u201c{}\u201d ends early: it stops at {}, not at the {} it claims.", b.title,
                           clock(p.start + p.dur), clock(p.start + p.claimed));
    const std::size_t slash = p.path.rfind('/');
    return std::format("\u201c{}\u201d ends early: it stops at {}, not at the {} it claims.",
                       slash == std::string::npos ? p.path : p.path.substr(slash + 1), clock(p.dur), clock(p.claimed));
}

double rewind_for(std::int64_t d, bool slept) {
    double r = d < 60 ? 0 : d < 600 ? 5 : d < 3600 ? 10 : d < 86'400 ? 20 : 30;
    if (slept) r = std::max(r, 15.0);
    return r;
}

void seek(State& s, double x) {
    if (!s.book) return;
    const Book& b = *s.book;
    const double t = std::clamp(std::isfinite(x) ? x : 0, 0.0, std::max(b.total - 0.5, 0.0));
    const Part_At target = part_at(b, t);
    const Part_At now = part_at(b, s.pos);
    if (target.part == now.part && s.start_part < 0) {
        cmd({"seek", fixed(target.offset, 3), "absolute"});
    } else {
        // The place is sought once the target part has loaded: a "start" property would
        // be reset by whatever loads next, and the part could start at 0.
        s.start_part = target.part;
        s.start_at = target.offset;
        cmd({"playlist-play-index", std::to_string(target.part)});
    }
    s.part = target.part;
    s.pos = t;
    s.ended = false;
    s.seek_to = t;
    s.seek_until = mono_ms() + seek_guard_ms;
    if (s.on_bus) mpris::seeked(static_cast<std::int64_t>(t * 1'000'000));
}

void play_pause(State& s) {
    if (!s.book) return;
    if (!s.paused) {
        set("pause", "yes");
        return;
    }
    if (s.ended || s.pos >= s.book->total - 1) {
        seek(s, 0);
    } else if (s.paused_at > 0 || s.slept) {
        const double r = rewind_for(s.paused_at > 0 ? wall_s() - s.paused_at : 0, s.slept);
        if (r > 0) seek(s, std::max(s.pos - r, 0.0));
    }
    set_volume(s, 100);
    set("pause", "no");
}

void chapter_step(State& s, std::int64_t n) {
    if (!s.book || s.book->chapters.empty()) {
        if (n < 0) seek(s, 0);
        return;
    }
    const auto& ch = s.book->chapters;
    const std::int64_t at = chapter_at(*s.book, s.pos);
    const std::int64_t k = at < 0 ? 0 : at;
    if (n < 0) {
        if (at <= 0 || s.pos - ch[static_cast<std::size_t>(k)].start > 3)
            seek(s, ch[static_cast<std::size_t>(k)].start);
        else
            seek(s, ch[static_cast<std::size_t>(k - 1)].start);
        return;
    }
    if (k + 1 >= static_cast<std::int64_t>(ch.size())) return;
    seek(s, ch[static_cast<std::size_t>(k + 1)].start);
}

void set_volume(State& s, double percent) {
    s.volume = percent;
    set("volume", fixed(percent, 0));
}

void set_speed(State& s, double speed) {
    s.speed = std::clamp(std::isfinite(speed) ? speed : 1.0, 0.5, 3.0);
    set("speed", fixed(s.speed, 3));
}

void save_place(State& s) {
    if (!s.book) return;
    if (std::fabs(s.pos - s.saved_pos) < 0.5 && s.paused) return;
    place_save(*s.book, s.pos, s.speed, wall_s());
    s.saved_pos = s.pos;
}

Cmd heard(State& s, const Player_Report& e) {
    if (e.loaded) {
        if (s.start_part < 0) return {};
        const std::optional<std::int64_t> at = get_int("playlist-pos");
        if (!at || *at != s.start_part) return {};  // another entry loaded: keep waiting
        cmd({"seek", fixed(s.start_at, 3), "absolute"});
        s.start_part = -1;
        return {};
    }
    switch (e.what) {
        case Watched::Time: {
            if (!s.book) return {};
            if (s.start_part >= 0) return {};  // the target part is still loading
            Cmd told;
            if (const std::optional<std::int64_t> p = get_int("playlist-pos")) {
                told = moved_on(s, *p);
                s.part = *p;
            }
            double t = e.f;
            if (s.part >= 0 && s.part < static_cast<std::int64_t>(s.book->parts.size()))
                t += s.book->parts[static_cast<std::size_t>(s.part)].start;
            if (s.seek_until != 0 && mono_ms() < s.seek_until && std::fabs(t - s.seek_to) > 1.5) return told;
            s.seek_until = 0;
            s.pos = t;
            if (s.sleep == 2 && chapter_at(*s.book, t) > s.sleep_chapter) sleep_now(s);
            return told;
        }
        case Watched::Pause:
            if (e.flag && !s.paused) {
                s.paused = true;
                s.paused_at = wall_s();
                if (s.book && std::fabs(s.pos - s.saved_pos) >= 0.5) {
                    place_save(*s.book, s.pos, s.speed, wall_s());
                    s.saved_pos = s.pos;
                }
            } else if (!e.flag) {
                s.paused = false;
                s.paused_at = 0;
                s.slept = false;
            }
            return {};
        case Watched::Part: {
            Cmd told = moved_on(s, e.i);
            s.part = e.i;
            return told;
        }
        case Watched::Eof: {
            Cmd told;
            if (e.flag && !s.ended && s.book && !s.book->parts.empty()) {
                const std::int64_t part = std::clamp<std::int64_t>(get_int("playlist-pos").value_or(s.part), 0,
                                                                   std::ssize(s.book->parts) - 1);
                const double start = s.book->parts[static_cast<std::size_t>(part)].start;
                told = ended_early(s, part, get_number("time-pos").value_or(s.pos - start));
            }
            s.ended = e.flag;
            return told;
        }
        case Watched::Speed:
            if (e.f > 0) s.speed = e.f;
            return {};
        default:
            return {};
    }
}

}  // namespace veska_books
