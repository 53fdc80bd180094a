// The sound messages in the panel.
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/sound/sound.hpp"
#include "wl/process.hpp"

namespace morrin_panel {

// Returns true for the sound and media kinds it handled and false for the rest, so the caller can
// tell whether the message was taken. The setters update p.sound themselves; the media kinds act
// on the player last copied into p.playing.
bool sound_update(Panel& p, const Msg& m) {
    Sound_State& s = p.sound;
    switch (m.kind) {
        case Kind::Audio_Open:
            close_popups(p, Popup::Sound);
            p.audio_open = true;
            p.audio_x = -1;
            audio_refresh_all(s);
            // This mostly asks: what it copies comes from an earlier request, so fresh news
            // arrives with a later sound_tick.
            audio_refresh_mpris(p.playing);
            return true;
        case Kind::Audio_Close:
            p.audio_open = false;
            return true;
        case Kind::Audio_Volume:
            audio_set_volume(s, m.volume);
            return true;
        case Kind::Audio_Nudge:
            audio_nudge_volume(s, m.num);
            return true;
        case Kind::Audio_Mute:
            audio_toggle_mute(s);
            return true;
        case Kind::Audio_Sink:
            audio_set_sink(s, m.name);
            return true;
        case Kind::Audio_Profile:
            audio_set_profile(s, m.name, m.text);
            return true;
        case Kind::Audio_Source_Volume:
            audio_set_source_volume(s, m.volume);
            return true;
        case Kind::Audio_Source_Mute:
            audio_toggle_source_mute(s);
            return true;
        case Kind::Audio_Source:
            audio_set_source(s, m.name);
            return true;
        case Kind::Media_Previous:
            media_key(p.playing, Media_Key::Previous);
            return true;
        case Kind::Media_Play_Pause:
            media_key(p.playing, Media_Key::Play_Pause);
            return true;
        case Kind::Media_Next:
            media_key(p.playing, Media_Key::Next);
            return true;
        default:
            return false;
    }
}

void sound_tick(Panel& p, std::int64_t now_ms) {
    p.playing.show_in_bar = p.conf.now_playing.value_or(false);
    // The reread waits for wpctl, hence the limit of one in 1.5 seconds. A redraw is asked for
    // only when the level or mute differs from what the state held.
    if (now_ms - p.sound.last_ms > 1500) {
        p.sound.last_ms = now_ms;
        float vol = p.sound.vol;
        bool muted = p.sound.muted;
        audio_refresh_basic(p.sound);
        if (vol != p.sound.vol || muted != p.sound.muted) p.dirty = true;
    }
    // Read more often while the pop-up is open than for the bar alone; -1 stops the requests when
    // neither shows the title.
    std::int64_t every = p.audio_open ? 1200 : p.playing.show_in_bar ? 3000 : -1;
    if (every > 0 && now_ms - p.playing.last_ms > every) {
        p.playing.last_ms = now_ms;
        // audio_refresh_mpris does not report whether it applied anything, so the shown text is
        // compared before and after.
        std::string before = p.playing.status + p.playing.title;
        audio_refresh_mpris(p.playing);
        if (before != p.playing.status + p.playing.title) p.dirty = true;
    }
}

}  // namespace morrin_panel
