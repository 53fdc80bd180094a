// The dispatcher's handling of the timeline's edits: selection, clips, tracks, markers,
// the context menu, the playhead's jumps and the project's shape and rate.
#include <algorithm>
#include <cmath>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/edit/commands.hpp"
#include "apps/videocore/edit/cut.hpp"
#include "apps/videocore/edit/links.hpp"
#include "apps/videocore/edit/markers.hpp"
#include "apps/videocore/edit/timing.hpp"

namespace veska_clips::handle {

using videocore::Edit_Result;
using videocore::Project;

namespace {

// A drag that holds a snapshot of the project is under way: edits that add clips wait.
bool drag_guard(const State& s) {
    return holds_snapshot(s.drag);
}

// An index can outlast its marker, for example when Undo takes the marker away, so it's checked
// before each use.
bool marker_ok(const State& s, std::int64_t index) {
    return index >= 0 && std::size_t(index) < s.project.markers->size();
}

void close_menu(State& s) {
    s.menu = Menu{};
}

// One model edit as a named step; the status of `edit` decides.
template <class Edit>
bool step(State& s, std::string_view name, Edit edit) {
    // The clone is made before the edit runs on the live project. An edit without a status of its
    // own returns Done from its lambda and leaves it to the commit whether a step is kept.
    Project before = videocore::project_clone(s.project);
    const Edit_Result r = edit(s.project);
    return done(s, std::move(before), r, name);
}

}  // namespace

Cmd on(State& s, msg::Bin_Menu& m) {
    // The menu's fields are open, media, clip and marker index plus one. Just one of the last
    // three is set, and 0 means the menu isn't about that.
    s.menu = Menu{true, m.media, 0, 0};
    return {};
}
Cmd on(State& s, msg::Clip_Menu& m) {
    s.menu = Menu{true, 0, m.clip, 0};
    // Opening the menu on a clip that's already selected keeps the others selected; otherwise that
    // clip becomes the selection.
    if (std::ranges::find(s.sel, m.clip) == s.sel.end()) select_only(s, m.clip);
    return {};
}
Cmd on(State& s, msg::Menu_Close&) {
    close_menu(s);
    return {};
}
Cmd on(State& s, msg::Tl_Samples& m) {
    return tl_samples(s, m.s);
}
Cmd on(State& s, msg::Add_Track& m) {
    step(s, "Add Track", [&](Project& p) {
        videocore::track_add(p, m.kind);
        return Edit_Result::Done;
    });
    return {};
}
Cmd on(State& s, msg::Remove_Track& m) {
    step(s, "Remove Track", [&](Project& p) { return videocore::track_remove(p, m.track); });
    // The track's menu closes even when the removal was refused.
    s.track_menu = 0;
    return {};
}
Cmd on(State& s, msg::Split_Here&) {
    split_here(s);
    return {};
}
Cmd on(State& s, msg::Delete_Sel& m) {
    delete_sel(s, m.ripple);
    return {};
}
Cmd on(State& s, msg::Undo&) {
    undo_redo(s, true);
    return {};
}
Cmd on(State& s, msg::Redo&) {
    undo_redo(s, false);
    return {};
}
Cmd on(State& s, msg::Copy_Sel& m) {
    copy_sel(s, m.cut);
    return {};
}
Cmd on(State& s, msg::Paste_Here&) {
    paste_here(s);
    return {};
}
Cmd on(State& s, msg::Duplicate_Sel&) {
    if (drag_guard(s)) return {};
    // Declared outside the lambda so the new ids outlive the edit. They're selected only if the
    // step was committed, since otherwise they may name no clip.
    videocore::Edit_Ids made;
    if (step(s, "Duplicate", [&](Project& p) {
            made = videocore::duplicate(p, s.sel);
            return made.result;
        }))
        select_ids(s, made.ids);
    return {};
}
Cmd on(State& s, msg::Select_All&) {
    s.sel.clear();
    // Takes in clips on hidden and locked tracks too. The order is the project's, so commands that
    // use only the first selected clip act on the first in that list.
    for (const auto& c : *s.project.clips) s.sel.push_back(c.id);
    return {};
}
Cmd on(State& s, msg::Unlink_Sel&) {
    step(s, "Unlink", [&](Project& p) { return videocore::unlink(p, s.sel); });
    return {};
}
Cmd on(State& s, msg::Link_Sel&) {
    step(s, "Link", [&](Project& p) { return videocore::link(p, s.sel); });
    return {};
}
Cmd on(State& s, msg::Marker_Here&) {
    // A toggle: with a marker already at the playhead this takes it away.
    step(s, "Marker", [&](Project& p) {
        videocore::marker_toggle(p, s.playhead);
        return Edit_Result::Done;
    });
    return {};
}
Cmd on(State& s, msg::Marker_Go& m) {
    if (marker_ok(s, m.index)) seek(s, (*s.project.markers)[std::size_t(m.index)].at);
    return {};
}
Cmd on(State& s, msg::Marker_Remove& m) {
    // Closed first, so the menu goes away even when the index turns out to be out of range. The
    // index comes from the message and isn't lost with the menu.
    close_menu(s);
    if (marker_ok(s, m.index))
        step(s, "Remove Marker", [&](Project& p) {
            videocore::marker_remove(p, m.index);
            return Edit_Result::Done;
        });
    return {};
}
Cmd on(State& s, msg::Marker_Name_Ask& m) {
    close_menu(s);
    if (!marker_ok(s, m.index)) return {};
    // Stored plus one, so that 0 means no marker is being named. Marker_Name_Done takes the one
    // off again.
    s.marker_naming = m.index + 1;
    veska::text_set(s.marker_text, (*s.project.markers)[std::size_t(m.index)].name);
    return {};
}
Cmd on(State& s, msg::Marker_Name_Done& m) {
    const std::int64_t index = s.marker_naming - 1;
    // Reset before the checks, so cancelling, or a marker that's gone by now, also ends the
    // naming.
    s.marker_naming = 0;
    if (!m.ok || !marker_ok(s, index)) return {};
    // Blanks at both ends are dropped: "  Intro " becomes "Intro". The casts to unsigned char
    // matter because isspace is undefined for negative values, which bytes of UTF-8 text can be.
    std::string_view text = veska::text_view(s.marker_text);
    while (!text.empty() && std::isspace((unsigned char)text.front())) text.remove_prefix(1);
    while (!text.empty() && std::isspace((unsigned char)text.back())) text.remove_suffix(1);
    // An unchanged name makes no undo step. The comparison comes after the trimming, so added
    // blanks alone don't count as a change.
    if (text == (*s.project.markers)[std::size_t(index)].name) return {};
    step(s, "Name Marker", [&](Project& p) {
        videocore::marker_name(p, index, text);
        return Edit_Result::Done;
    });
    return {};
}
Cmd on(State& s, msg::Markers_Clear&) {
    close_menu(s);
    // With no markers there's nothing to clear, and no step is tried.
    if (!s.project.markers->empty())
        step(s, "Remove Markers", [&](Project& p) {
            videocore::markers_clear(p);
            return Edit_Result::Done;
        });
    return {};
}
Cmd on(State& s, msg::Snap_Toggle&) {
    s.snap = !s.snap;
    return {};
}
Cmd on(State& s, msg::Close_Gap_Here&) {
    close_gap_here(s);
    return {};
}
Cmd on(State& s, msg::Step_Frame& m) {
    stop_and_seek(s, videocore::frame_step(s.project, s.playhead, m.frames));
    return {};
}
Cmd on(State& s, msg::Go_Start&) {
    stop_and_seek(s, 0);
    return {};
}
Cmd on(State& s, msg::Go_End&) {
    stop_and_seek(s, videocore::duration(s.project));
    return {};
}
Cmd on(State& s, msg::Go_Cut& m) {
    stop_and_seek(s, cut_near(s, m.direction));
    return {};
}
Cmd on(State& s, msg::Set_Shape& m) {
    set_shape(s, m.shape);
    return {};
}
Cmd on(State& s, msg::Set_Rate& m) {
    set_rate(s, m.fps);
    return {};
}
Cmd on(State& s, msg::Board_Context&) {
    board_context(s);
    return {};
}
Cmd on(State& s, msg::Boomerang_Sel&) {
    if (drag_guard(s)) return {};
    // The checks come before the clone, so a click without a selection gets a hint and costs no
    // copy of the project.
    if (s.sel.empty()) return say(s, "Select the part to play backwards first (S splits it out).");
    videocore::Edit_Ids made;
    if (!step(s, "Play It Backwards After", [&](Project& p) {
            made = videocore::boomerang(p, s.sel);
            return made.result;
        }))
        return {};
    // Reached only after a committed step, so the ids name clips that exist and the notice tells
    // what happened.
    select_ids(s, made.ids);
    return say(s, "A backwards copy plays straight after it, and the rest carries on after that.");
}
Cmd on(State& s, msg::Paste_Insert&) {
    if (drag_guard(s)) return {};
    videocore::Edit_Ids made;
    if (step(s, "Paste", [&](Project& p) {
            // The last argument is the one difference from paste_here, which passes false; both
            // use the step name "Paste".
            made = videocore::paste(p, s.clipboard, s.playhead, true);
            return made.result;
        }))
        select_ids(s, made.ids);
    return {};
}
Cmd on(State& s, msg::Freeze_Here&) {
    if (drag_guard(s)) return {};
    // Only the first selected clip is frozen, however many are selected.
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c || c->hold) return say(s, "Select the video to freeze, and put the playhead on the frame to hold.");
    // The start counts and the end doesn't: for a clip from 1 to 4 seconds, 1 is accepted and 4 is
    // refused, because the clip's last frame comes before 4. A trim is stricter and refuses the
    // start as well.
    if (s.playhead < c->at || s.playhead >= c->at + videocore::clip_length(*c))
        return say(s, "Put the playhead on the frame to hold (it's not over the selected clip).");
    // Copied out because c points into the clip list that the edit changes.
    const std::uint32_t id = c->id;
    videocore::Edit_Ids made;
    if (!step(s, "Freeze Frame", [&](Project& p) {
            made = videocore::freeze_frame(p, id, s.playhead);
            return made.result;
        }))
        return {};
    // A successful edit may still return no ids, and front() on an empty list is undefined.
    if (!made.ids.empty()) select_only(s, made.ids.front());
    return say(s, "That frame holds for 2 seconds, then the video carries on. Drag its end to hold it longer.");
}
Cmd on(State& s, msg::Tool_Pick& m) {
    s.tool = m.tool;
    return {};
}
Cmd on(State& s, msg::Replay_Sel& m) {
    if (drag_guard(s)) return {};
    if (s.sel.empty()) return say(s, "Select the moment to replay first (S splits it out).");
    videocore::Edit_Ids made;
    if (!step(s, "Replay", [&](Project& p) {
            // Repeat count and speed go on as the message gave them; nothing here limits their
            // range.
            made = videocore::replay(p, s.sel, m.times, m.speed);
            return made.result;
        }))
        return {};
    select_ids(s, made.ids);
    return say(s, "It plays again straight after, and the rest carries on after that.");
}
Cmd on(State& s, msg::Go_Clip& m) {
    const videocore::Clip* c = s.sel.empty() ? nullptr : videocore::find_clip(s.project, s.sel.front());
    if (!c) return {};
    Time t = c->at;
    // A negative end goes to the clip's start, any other value to its last frame.
    if (m.end >= 0) {
        // One frame in microseconds: 40000 at 25 fps. A rate below 1 counts as 1, which also keeps
        // a rate of 0 from dividing by zero.
        const Time frame = Time(std::llround(1e6 / std::max(s.project.fps, 1.0)));
        // The clip's end time already belongs to what comes next, so one frame is taken off: a
        // clip from 0 to 4 seconds at 25 fps gives 3960000. A clip shorter than a frame stays at
        // its start.
        t = std::max(c->at, videocore::clip_end(*c) - frame);
    }
    stop_and_seek(s, t);
    return {};
}
Cmd on(State& s, msg::Trim_To& m) {
    return trim_to_here(s, m.start);
}

}  // namespace veska_clips::handle
