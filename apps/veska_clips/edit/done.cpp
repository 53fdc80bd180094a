// The end of every project edit: the named undo step or the reason it was refused, the
// derived state brought in line after a change, undo and redo, the selection setters and
// the status line's notices.
#include <algorithm>
#include <format>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

using videocore::Edit_Result;

// Trims, duplicates, inserts and the like refuse to run during these drags. A new kind of drag
// that keeps a project snapshot has to be listed here, since the default lets them through.
bool holds_snapshot(Drag_Kind k) {
    switch (k) {
        case Drag_Kind::Move:
        case Drag_Kind::Trim:
        case Drag_Kind::Fade:
        case Drag_Kind::Slip:
        case Drag_Kind::Volume:
        case Drag_Kind::Marker:
        case Drag_Kind::Key:
            return true;
        default:
            return false;
    }
}

bool unsaved(const State& s) {
    return s.history.version != s.saved_version;
}

void tell(State& s, std::string_view text) {
    s.notice = std::string(text);
    // Each text gets its own number, so a delayed Notice_Gone for an older text can be told from
    // one for the text now shown.
    ++s.notice_serial;
}

Cmd say(State& s, std::string_view text) {
    tell(s, text);
    // The serial is read after tell has raised it, so the message names this very notice. tell on
    // its own starts no such delay.
    return veska::delay<Msg>(4000, Msg(msg::Notice_Gone{s.notice_serial}));
}

std::string held_words(const State& s, const std::vector<std::uint32_t>& tracks) {
    std::string names;
    int count = 0;
    // Only tracks that are still found are counted, and that count picks the wording: one gives
    // "it was", two give "V1, A1 stayed where they were".
    for (std::uint32_t id : tracks) {
        const videocore::Track* t = videocore::find_track(s.project, id);
        if (!t) continue;
        if (count++) names += ", ";
        names += t->name;
    }
    const bool one = count == 1;
    return std::format("{} stayed where {}: something on {} runs across the gap, or it's locked.", names,
                       one ? "it was" : "they were", one ? "it" : "them");
}

// Takes over the clone in either case: the history gets it on success, and it's freed on a
// refusal. True means a step was really committed, so callers can select or report only then.
bool done(State& s, videocore::Project before, Edit_Result r, std::string_view name) {
    if (r == Edit_Result::Done) {
        if (!videocore::commit(s.history, std::move(before), s.project, name, false)) return false;
        changed(s);
        return true;
    }
    videocore::project_free(before);
    switch (r) {
        case Edit_Result::Locked:
            tell(s, "That track is locked.");
            break;
        case Edit_Result::Wrong_Track:
            tell(s, "Sounds go on the audio tracks, and pictures on the video tracks.");
            break;
        case Edit_Result::Too_Short:
            tell(s, "A clip can't be shorter than a frame.");
            break;
        case Edit_Result::Too_Many_Keys:
            tell(s, std::format("A clip can have {} keyframes: take one away to add another.", videocore::MAX_KEYS));
            break;
        // Other results, such as Nothing, pass without a notice.
        default:
            break;
    }
    return false;
}

// Needed after each committed step, undo or redo. It drops selected ids whose clips are gone and
// raises two flags, which update turns into a new mix and a new frame once the handler returns.
void changed(State& s) {
    std::erase_if(s.sel, [&](std::uint32_t id) { return videocore::find_clip(s.project, id) == nullptr; });
    s.mix_dirty = true;
    s.redraw = true;
}

void undo_redo(State& s, bool undo) {
    // Any drag blocks undo, not just those that hold a snapshot.
    if (s.drag != Drag_Kind::None) return;
    const bool moved = undo ? videocore::undo(s.history, s.project) : videocore::redo(s.history, s.project);
    if (moved) changed(s);
}

void select_only(State& s, std::uint32_t clip) {
    s.sel.assign(1, clip);
}

void select_ids(State& s, const std::vector<std::uint32_t>& ids) {
    s.sel = ids;
}

void gesture_begin(State& s, std::string_view step) {
    // A gesture already open keeps its first snapshot and name, so a run of small changes ends up
    // as one step.
    if (s.gesture_before) return;
    s.gesture_before = std::make_unique<videocore::Project>(videocore::project_clone(s.project));
    s.gesture_step = step;
}

void gesture_commit(State& s) {
    if (!s.gesture_before) return;
    // Moving the snapshot out closes the gesture even when the commit finds nothing to record.
    std::unique_ptr<videocore::Project> before = std::move(s.gesture_before);
    if (videocore::commit(s.history, std::move(*before), s.project, s.gesture_step, false)) changed(s);
}

}  // namespace veska_clips
