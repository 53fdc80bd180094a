// The dispatcher's playback messages: play and pause, shuttle, the clock's ticks and the
// full-screen viewer's seek.
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/play/voice.hpp"

namespace veska_clips::handle {

Cmd on(State& s, msg::Play_Toggle&) {
    if (s.voice_on) return voice_stop(s);
    play_toggle(s);
    return {};
}
Cmd on(State& s, msg::Shuttle& m) {
    shuttle(s, m.direction);
    return {};
}
Cmd on(State& s, msg::Tick& m) {
    tick(s, m.ms);
    return {};
}
Cmd on(State& s, msg::Frame_Tick& m) {
    frame_tick(s, m.lead_ns, m.present_ms, m.refresh_ms);
    return {};
}
Cmd on(State& s, msg::Full_Seek& m) {
    full_seek(s, m.position);
    return {};
}

}  // namespace veska_clips::handle
