// A video's or photo's whole picture look copied, and pasted onto the selected videos and
// photos as one undo step.
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/look/look.hpp"

namespace veska_clips {

namespace {

// A video or photo clip on a video track (locked or not).
bool takes_a_look(const State& s, const videocore::Clip& c) {
    // Titles are turned away first; a clip whose media or track can't be found fails the last
    // test.
    if (c.title) return false;
    const videocore::Media* m = videocore::find_media(s.project, c.media);
    const videocore::Track* t = videocore::find_track(s.project, c.track);
    return m && m->kind != videocore::Media_Kind::Audio && t && t->kind == videocore::Track_Kind::Video;
}

}  // namespace

Cmd look_copy(State& s) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c || !takes_a_look(s, *c)) return say(s, "Select a video or a photo to copy its look.");
    // Opacity is copied beside the look because it is a field of the clip, not of the look. Keys
    // are not copied.
    s.copied_look = c->look;
    s.copied_opacity = c->opacity;
    s.look_copied = true;
    return say(s, "Its look's copied. Select the clips to give it to, then Paste Look (Ctrl+Alt+V).");
}

Cmd look_paste(State& s) {
    if (!s.look_copied) return say(s, "Copy a clip's look first: select it and Copy Look (Ctrl+Alt+C).");
    if (holds_snapshot(s.drag)) return {};
    // One snapshot taken before the loop covers every clip changed, which makes the paste a single
    // undo step.
    videocore::Project before = videocore::project_clone(s.project);
    int took = 0;
    for (std::uint32_t id : s.sel) {
        const videocore::Clip* c = videocore::find_clip(s.project, id);
        // Clips that can't take the look are passed over without stopping the rest, and aren't
        // counted.
        if (!c || !takes_a_look(s, *c) || videocore::track_closed(s.project, c->track)) continue;
        const bool keyed = c->key_count > 0;
        s.project.clips.change_if([&](const videocore::Clip& x) { return x.id == id; },
                                  [&](videocore::Clip& x) {
                                      x.look = s.copied_look;
                                      // A clip with keys gets its opacity from them, so its own is
                                      // left alone, and kb is turned off in the look it receives.
                                      if (keyed)
                                          x.look.kb = false;
                                      else
                                          x.opacity = s.copied_opacity;
                                  });
        ++took;
    }
    // Nothing was changed, for instance when only titles were selected, so the snapshot never
    // reaches commit and is freed here.
    if (took == 0) {
        videocore::project_free(before);
        return say(s, "Select the videos or photos to give that look to (click, and Ctrl+click for more).");
    }
    if (!videocore::commit(s.history, std::move(before), s.project, "Paste Look", false)) return {};
    changed(s);
    s.redraw = true;
    // The number is of clips that took the look, not of those selected: two photos and a title
    // give 2.
    return say(s,
               took == 1 ? std::string("That look's on the clip.") : std::format("That look's on all {} clips.", took));
}

namespace handle {

Cmd on(State& s, msg::Look_Copy&) {
    return look_copy(s);
}
Cmd on(State& s, msg::Look_Paste&) {
    return look_paste(s);
}

}  // namespace handle

}  // namespace veska_clips
