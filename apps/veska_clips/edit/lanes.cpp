// The lanes' own settings: lock, hide (mute on a sound lane) and solo from the lane heads;
// the lane menu's rename box, volume slider and ducking switch. Every change is one undo
// step; a volume drag is one continuous edit.
#include "apps/veska_clips/core/dispatch.hpp"
#include "sys/files/ini.hpp"

namespace veska_clips {

namespace {

enum class Lane_Switch : std::uint8_t { Lock, Hide, Solo };

videocore::Track* track_of(videocore::Project& p, std::uint32_t id) {
    if (id == 0) return nullptr;
    for (videocore::Track& t : p.tracks.edit())
        if (t.id == id) return &t;
    return nullptr;
}

// One change of the track `id` as the named step; `change` says the step's name, or
// empty for no change. An id that matches no track changes nothing.
template <class Change>
void track_step(State& s, std::uint32_t id, Change change) {
    if (!videocore::find_track(s.project, id)) return;
    videocore::Project before = videocore::project_clone(s.project);
    const std::string_view name = change(*track_of(s.project, id));
    if (name.empty()) {
        videocore::project_free(before);
        return;
    }
    done(s, std::move(before), videocore::Edit_Result::Done, name);
}

void track_set(State& s, std::uint32_t id, Lane_Switch which) {
    track_step(s, id, [&](videocore::Track& t) -> std::string_view {
        switch (which) {
            case Lane_Switch::Lock:
                t.locked = !t.locked;
                return t.locked ? "Lock Track" : "Unlock Track";
            case Lane_Switch::Hide:
                t.hidden = !t.hidden;
                return t.kind == videocore::Track_Kind::Audio ? "Mute Track" : "Hide Track";
            case Lane_Switch::Solo:
                t.solo = !t.solo;
                return "Solo Track";
        }
        return {};
    });
}

void track_menu(State& s, std::uint32_t id) {
    const videocore::Track* t = videocore::find_track(s.project, id);
    if (!t) return;
    s.track_menu = id;
    veska::text_set(s.track_name, t->name);
}

void track_named(State& s) {
    const std::string name(files::trim_ascii(veska::text_view(s.track_name)));
    track_step(s, s.track_menu, [&](videocore::Track& t) -> std::string_view {
        if (name.empty() || name == t.name) return {};
        t.name = name;
        return "Rename Track";
    });
}

}  // namespace

namespace handle {

Cmd on(State& s, msg::Track_Lock& m) {
    track_set(s, m.track, Lane_Switch::Lock);
    return {};
}
Cmd on(State& s, msg::Track_Hide& m) {
    track_set(s, m.track, Lane_Switch::Hide);
    return {};
}
Cmd on(State& s, msg::Track_Solo& m) {
    track_set(s, m.track, Lane_Switch::Solo);
    return {};
}
Cmd on(State& s, msg::Track_Menu& m) {
    track_menu(s, m.track);
    return {};
}
Cmd on(State& s, msg::Track_Named&) {
    track_named(s);
    return {};
}
Cmd on(State& s, msg::Track_Close&) {
    track_named(s);
    s.track_menu = 0;
    return {};
}
Cmd on(State& s, msg::Track_Volume& m) {
    if (!videocore::find_track(s.project, s.track_menu)) return {};
    gesture_begin(s, "Track Volume");
    track_of(s.project, s.track_menu)->volume_db = m.volume;
    s.mix_dirty = true;
    return {};
}
Cmd on(State& s, msg::Track_Duck& m) {
    track_step(s, s.track_menu, [&](videocore::Track& t) -> std::string_view {
        if (t.duck == m.on) return {};
        t.duck = m.on;
        return "Quieter When People Talk";
    });
    return {};
}

}  // namespace handle

}  // namespace veska_clips
