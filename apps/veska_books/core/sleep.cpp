// The sleep timer: a stop after some minutes or at the end of the chapter, the volume
// fading over the last half minute of real time.
#include <algorithm>

#include "apps/veska_books/core/state.hpp"

namespace veska_books {

void sleep_set(State& s, std::int64_t minutes) {
    set_volume(s, 100);
    if (minutes == 0) {
        s.sleep = 0;
    } else if (minutes < 0) {
        s.sleep = 2;
        s.sleep_chapter = s.book ? chapter_at(*s.book, s.pos) : 0;
    } else {
        s.sleep = 1;
        s.sleep_at = mono_ms() + minutes * 60'000;
    }
}

void sleep_more(State& s) {
    s.sleep = 1;
    s.sleep_at = std::max(mono_ms(), s.sleep_at) + 600'000;
    set_volume(s, 100);
}

void sleep_tick(State& s) {
    double r = 0;
    if (s.sleep == 1) {
        r = static_cast<double>(s.sleep_at - mono_ms()) / 1000;
    } else if (s.sleep == 2) {
        if (!s.book || s.sleep_chapter < 0 || s.sleep_chapter >= static_cast<std::int64_t>(s.book->chapters.size()))
            return;
        const Chapter& c = s.book->chapters[static_cast<std::size_t>(s.sleep_chapter)];
        r = (c.start + c.dur - s.pos) / std::max(s.speed, 0.5);
    } else {
        return;
    }
    // Any tick at or past the last half second stops: ticks keep their phase, and one may
    // never land inside that half second.
    if (r <= 0.5) {
        sleep_now(s);
    } else if (r < 30) {
        set_volume(s, std::max(r * 100 / 30, 5.0));
    } else if (s.volume != 100) {
        set_volume(s, 100);
    }
}

void sleep_now(State& s) {
    set("pause", "yes");
    s.sleep = 0;
    s.slept = true;
    set_volume(s, 100);
}

}  // namespace veska_books
