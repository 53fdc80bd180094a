// The keyframe commands on the first selected clip: a key added or removed at the
// playhead, the playhead sent to the key before or after, every key cleared, a key's way
// of easing chosen. Each change is one undo step.
#include <algorithm>
#include <cstdlib>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/videocore/keys/keys.hpp"

namespace veska_clips {

namespace {

// The first id in the selection picks the clip; null comes back for an empty selection or an id
// the project doesn't hold, and each command below tests for it before going on.
const videocore::Clip* first_clip(const State& s) {
    return s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
}

// The clip keeps the picture of `k` as its plain look.
void keep_as_look(State& s, std::uint32_t id, const videocore::Key& k) {
    // Opacity sits on the clip itself, so it is kept for titles and pictures alike.
    videocore::Clip& c = clip_edit(s, id);
    c.opacity = k.opacity;
    if (c.title) {
        if (videocore::Title* t = title_edit(s, c.title)) {
            t->pos = k.pos;
            // A title has no scale of its own, so the key's scale is worked into its size: 0.1 at
            // scale 2 becomes 0.2, while 0.3 at scale 2 would be 0.6 and stops at 0.4. A scale of
            // 0 or less counts as 1.
            t->size = std::clamp(t->size * (k.scale > 0 ? k.scale : 1.f), 0.01f, 0.4f);
            t->tilt += k.rotate;
        }
        return;
    }
    c.look.pos = k.pos;
    c.look.scale = k.scale;
    c.look.rotate = k.rotate;
}

}  // namespace

Cmd key_here(State& s) {
    const videocore::Clip* c = first_clip(s);
    if (!c) return say(s, "Select a video, photo or title first.");
    // Both ends of the clip count as on it; a drag that holds a snapshot refuses the key too.
    if (holds_snapshot(s.drag) || s.playhead < c->at || s.playhead > videocore::clip_end(*c))
        return say(s, "Put the playhead on the clip, where it should be as it is now.");
    // Read before key_set changes the clip, since afterwards the count would include the new key.
    const bool had_keys = c->key_count > 0;
    const std::uint32_t id = c->id;
    videocore::Project before = videocore::project_clone(s.project);
    // The key takes the placement already showing at the playhead, so adding it pins the picture
    // there instead of moving it.
    const videocore::Key now = picture_now(s, *c);
    const videocore::Edit_Result r = videocore::key_set(s.project, id, s.playhead, now);
    if (done(s, std::move(before), r, "Add Keyframe") && !had_keys)
        return say(s,
                   "A keyframe. Now move the playhead, drag it where it should be then, and it moves there smoothly.");
    return {};
}

Cmd key_remove(State& s) {
    const videocore::Clip* c = first_clip(s);
    if (!c) return {};
    const std::ptrdiff_t i = key_at_playhead(s, *c);
    if (i < 0) return say(s, "There's no keyframe at the playhead (\u25c0 \u25b6 go to them).");
    const std::uint32_t id = c->id;
    videocore::Project before = videocore::project_clone(s.project);
    // With the last key gone the clip falls back to its plain look, so that key's picture is
    // written there first, while slot 0 still holds it.
    if (c->key_count == 1) keep_as_look(s, id, c->keys[0]);
    videocore::Clip& e = clip_edit(s, id);
    const auto n = std::size_t(std::clamp<std::int64_t>(e.key_count, 0, videocore::MAX_KEYS));
    // Closes the gap and keeps the order: with 4 keys and i = 1, keys 2 and 3 move to 1 and 2,
    // slot 3 is emptied and the count becomes 3.
    std::move(e.keys.begin() + i + 1, e.keys.begin() + std::ptrdiff_t(n), e.keys.begin() + i);
    e.keys[n - 1] = {};
    e.key_count = std::int64_t(n) - 1;
    if (videocore::commit(s.history, std::move(before), s.project, "Remove Keyframe", false)) changed(s);
    return {};
}

void key_jump(State& s, int direction) {
    const videocore::Clip* c = first_clip(s);
    if (!c || direction == 0) return;
    std::optional<Time> to;
    for (Time t : videocore::keys_shown(*c)) {
        // Keys within 1000 of the playhead are passed over, so a jump from a key doesn't land on
        // it again: from 50000 going back, 49500 is skipped and 48000 taken. Keeping the nearest
        // so far means the list's order doesn't matter.
        if (direction < 0 && t < s.playhead - 1000 && (!to || t > *to)) to = t;
        if (direction > 0 && t > s.playhead + 1000 && (!to || t < *to)) to = t;
    }
    if (!to) return;
    seek(s, *to);
    s.redraw = true;
}

void keys_clear(State& s) {
    const videocore::Clip* c = first_clip(s);
    if (!c || c->key_count <= 0) return;
    const std::uint32_t id = c->id;
    videocore::Project before = videocore::project_clone(s.project);
    // The picture at the playhead becomes the plain look; it has to be worked out before the keys
    // are emptied below.
    keep_as_look(s, id, videocore::keys_at(*c, videocore::key_time(*c, s.playhead)));
    videocore::Clip& e = clip_edit(s, id);
    e.keys = {};
    e.key_count = 0;
    if (videocore::commit(s.history, std::move(before), s.project, "Clear Keyframes", false)) changed(s);
}

void key_ease_pick(State& s, int ease) {
    const videocore::Clip* c = first_clip(s);
    if (!c || holds_snapshot(s.drag)) return;
    videocore::Project before = videocore::project_clone(s.project);
    videocore::Edit_Result r = videocore::Edit_Result::Done;
    const std::ptrdiff_t i = key_at_playhead(s, *c);
    // A closed track is tested first, so it is reported even when there is no key here. The range
    // test comes before the cast, so no number outside the enum reaches a key.
    if (videocore::track_closed(s.project, c->track))
        r = videocore::Edit_Result::Locked;
    else if (i < 0 || ease < 0 || ease > int(videocore::Key_Ease::Jump))
        r = videocore::Edit_Result::Nothing;
    else
        clip_edit(s, c->id).keys[std::size_t(i)].ease = videocore::Key_Ease(ease);
    if (done(s, std::move(before), r, "Keyframe's Way")) s.redraw = true;
}

namespace handle {

Cmd on(State& s, msg::Key_Here&) {
    return key_here(s);
}
Cmd on(State& s, msg::Key_Remove&) {
    return key_remove(s);
}
Cmd on(State& s, msg::Key_Jump& m) {
    key_jump(s, m.direction);
    return {};
}
Cmd on(State& s, msg::Keys_Clear&) {
    keys_clear(s);
    return {};
}
Cmd on(State& s, msg::Key_Ease_Pick& m) {
    key_ease_pick(s, m.ease);
    return {};
}

}  // namespace handle

}  // namespace veska_clips
