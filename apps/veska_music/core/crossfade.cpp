// Songs fading into each other on the two players along an equal-power curve, except
// album tracks that follow each other in album order unshuffled: those stay gapless.
#include <chrono>
#include <cmath>
#include <numbers>

#include "apps/veska_music/core/state.hpp"

namespace veska_music {

namespace {

// Hands the sound from one player to the other as a song nears its end. fade_check decides when,
// fade_start swaps the players and loads the next song, each fade_step sets both volumes from the
// clock, and fade_done finishes, early if fade_end asks. While s.fading holds, s.player is already
// the incoming player and s.fade_from the outgoing one.
double heard_volume(const State& s) {
    return s.muted ? 0 : s.volume;
}

// The fade is over: the old player stops, the new one plays at the full volume.
void fade_done(State& s) {
    s.fading = false;
    player_cmd(s.fade_from, {"stop"});
    player_volume(s.player, heard_volume(s));
    set_loop(s);
}

void fade_start(State& s) {
    s.fade_from = s.player;
    s.player = 1 - s.player;
    s.fading = true;
    s.fade_began = monotonic_ms();
    // With 3.2 seconds left and a crossfade of 5, the fade lasts 3.2. The floor of 0.5 also keeps
    // fade_step_at from dividing by zero.
    s.fade_len = std::max(0.5, std::min(s.duration - s.position, static_cast<double>(s.crossfade)));
    // Moves the order on first, so that order_peek and fades_into below judge the song after this
    // one.
    const std::string current = order_next(s.order);
    player_volume(s.player, 0);
    player_set(s.player, "loop-file", "no");
    std::string after = order_peek(s.order);
    // A song that will be faded into is not appended, or this player would run on into it by
    // itself.
    if (fades_into(s, after)) after.clear();
    player_set(s.player, "pause", "no");
    player_load(s.player, current, "replace");
    if (!after.empty()) player_load(s.player, after, "append");
    s.queued = after;
    s.position = 0;
    s.furthest = 0;
    s.start_at = 0;
    s.duration = library_length(s, current);
    s.ended = false;
}

}  // namespace

std::int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool fades_into(const State& s, std::string_view next) {
    if (s.crossfade < 1 || next.empty() || s.order.repeat == Repeat::One) return false;
    const auto a = s.lib.by_path.find(s.order.current);
    const auto b = s.lib.by_path.find(std::string(next));
    if (a == s.lib.by_path.end() || b == s.lib.by_path.end() || s.order.shuffle) return true;
    const std::int64_t album = s.lib.album_of[static_cast<std::size_t>(a->second)];
    if (album != s.lib.album_of[static_cast<std::size_t>(b->second)]) return true;
    const std::vector<std::int64_t>& tracks = s.lib.albums[static_cast<std::size_t>(album)].tracks;
    for (std::size_t i = 0; i + 1 < tracks.size(); ++i)
        if (tracks[i] == a->second && tracks[i + 1] == b->second) return false;
    return true;
}

void fade_check(State& s) {
    if (s.fading || s.paused) return;
    if (s.duration <= 0 || s.crossfade < 1) return;
    const auto len = static_cast<double>(s.crossfade);
    // A crossfade of 5 starts at 195 seconds in a 200 second song. Songs shorter than two fades,
    // here 10 seconds, get none.
    if (2 * len > s.duration || s.position < s.duration - len) return;
    if (!fades_into(s, order_peek(s.order))) return;
    fade_start(s);
}

void fade_step(State& s) {
    fade_step_at(s, monotonic_ms());
}

void fade_step_at(State& s, std::int64_t now_ms) {
    if (!s.fading) return;
    const double t = std::clamp(static_cast<double>(now_ms - s.fade_began) / (s.fade_len * 1000), 0.0, 1.0);
    const double v = heard_volume(s);
    // Sine and cosine keep the summed squares constant: halfway, both players stand at about 0.71
    // of the volume.
    player_volume(s.player, v * std::sin(t * std::numbers::pi / 2));
    player_volume(s.fade_from, v * std::cos(t * std::numbers::pi / 2));
    if (t >= 1) fade_done(s);
}

void fade_end(State& s) {
    if (s.fading) fade_done(s);
}

}  // namespace veska_music
