// The notice, the toasts, the error text, and the words for times, speeds and delays.
#include <charconv>
#include <cmath>
#include <format>

#include "apps/veska_videos/core/state.hpp"

namespace veska_videos {

// Shows short-lived messages and words the readouts. A notice replaces the one before, while
// toasts pile up. Both take a new number, which their delayed message carries back, so an old
// timer can be told from a newer text.
Cmd note(State& s, std::string_view text) {
    s.notice = std::string(text);
    ++s.notice_gen;
    return veska::delay<Msg>(1600, Msg{msg::Notice_Gone{s.notice_gen}});
}

Cmd toast(State& s, std::string_view text, bool action) {
    ++s.toast_gen;
    s.toasts.push_back({s.toast_gen, std::string(text), action});
    return veska::delay<Msg>(6000, Msg{msg::Toast_Done{s.toast_gen}});
}

void toast_drop(State& s, std::int64_t id) {
    for (auto it = s.toasts.begin(); it != s.toasts.end(); ++it)
        if (it->id == id) {
            // Erasing invalidates the iterator, so the loop must end here. An unknown id changes
            // nothing.
            s.toasts.erase(it);
            return;
        }
}

void set_err(State& s, std::string_view text) {
    s.error = std::string(text);
}

void clear_err(State& s) {
    s.error.clear();
}

std::string clock(double seconds) {
    // NaN and negative times read as 0:00, and the cap keeps the cast in range. Fractions are cut:
    // 3599.9 gives "59:59", 3661 "1:01:01".
    const std::int64_t t = std::isnan(seconds) || seconds < 0 ? 0 : static_cast<std::int64_t>(std::min(seconds, 1e15));
    if (t < 3600) return std::format("{}:{:02}", t / 60, t % 60);
    return std::format("{}:{:02}:{:02}", t / 3600, t / 60 % 60, t % 60);
}

std::string speed_name(double speed) {
    if (std::fabs(speed - 1) < 0.01) return "Normal speed";
    char buf[64];
    // Writes the fewest digits that give the number back: "1.5", not "1.500000".
    const auto r = std::to_chars(buf, buf + sizeof buf, speed, std::chars_format::fixed);
    return std::string(buf, r.ptr) + "\u00d7 speed";
}

namespace {

std::string delay_name(std::string_view what, std::string_view none, double delay) {
    if (delay == 0) return std::string(none);
    // The word carries the sign: -0.5 gives "Subtitles 0.5 s earlier".
    return std::format("{} {:.1f} s {}", what, std::fabs(delay), delay > 0 ? "later" : "earlier");
}

}  // namespace

std::string audio_delay_name(double delay) {
    return delay_name("Sound", "Sound on time", delay);
}

std::string sub_delay_name(double delay) {
    return delay_name("Subtitles", "Subtitles on time", delay);
}

}  // namespace veska_videos
