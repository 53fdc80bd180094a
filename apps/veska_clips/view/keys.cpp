// The editor's keyboard map: the chords and their messages, registered every frame while
// no dialog waits for an answer.
#include <algorithm>

#include "apps/veska_clips/compose/preview.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/videocore/model/project.hpp"

namespace veska_clips {

// Turns the editor's state into the list of key chords that are live right now, each paired with
// the message it sends. modal_up acts as the gate: while it reports an open dialog, a named-marker
// prompt, a track menu or a recovery offer, key_map returns an empty list. Otherwise key_map adds
// a fixed set of chords plus a few that depend on the state, asking nudging whether the Alt+arrow
// moves apply. The functions here only read the state, so pressing a key changes nothing until its
// message is handled.
bool modal_up(const State& s) {
    return s.export_open || s.pending != Project_Action::None || s.palette_open || s.marker_naming != 0 ||
           videocore::find_track(s.project, s.track_menu) ||
           s.versions_open || s.space_open || s.report_open || s.save_here_open || !s.recovery.empty();
}

// Only the first selected clip counts. It must still exist in the project and be among the things
// the preview has drawn, so a clip out of the picture leaves the Alt+arrow chords unbound.
bool nudging(const State& s) {
    if (s.sel.empty() || !videocore::find_clip(s.project, s.sel.front())) return false;
    // The preview pointer has to be tested here because the search below dereferences it.
    if (s.view_canvas == 0 || !s.preview) return false;
    const std::uint32_t id = s.sel.front();
    return std::ranges::any_of(s.preview->drawn, [&](const Drawn& d) { return d.ref.clip == id; });
}

std::vector<Binding> key_map(const State& s) {
    std::vector<Binding> out;
    // The empty list drops Escape and Enter too, so an open dialog has to deal with those keys
    // itself.
    if (modal_up(s)) return out;
    using namespace msg;
    out = {
        {"Space", Play_Toggle{}},
        {"J", Shuttle{-1}},
        {"K", Shuttle{0}},
        {"L", Shuttle{1}},
        {"Left", Step_Frame{-1}},
        {"Right", Step_Frame{1}},
        {"Shift+Left", Step_Frame{-10}},
        {"Shift+Right", Step_Frame{10}},
        {"Up", Go_Cut{-1}},
        {"Down", Go_Cut{1}},
    };
    // x grows to the right and y downwards, so Alt+Up is {0, -1}; adding Shift makes the step ten
    // times as long, {0, -10}.
    if (nudging(s)) {
        const struct {
            std::string_view keys;
            float x, y;
        } nudges[] = {{"Alt+Left", -1, 0},      {"Alt+Right", 1, 0},        {"Alt+Up", 0, -1},
                      {"Alt+Down", 0, 1},       {"Alt+Shift+Left", -10, 0}, {"Alt+Shift+Right", 10, 0},
                      {"Alt+Shift+Up", 0, -10}, {"Alt+Shift+Down", 0, 10}};
        for (const auto& n : nudges) out.push_back({n.keys, Nudge{{n.x, n.y}}});
    }
    const Binding rest[] = {
        {"Home", Go_Start{}},
        {"End", Go_End{}},
        {"S", Split_Here{}},
        {"Ctrl+B", Split_Here{}},
        {"Delete", Delete_Sel{false}},
        {"Backspace", Delete_Sel{false}},
        {"Shift+Delete", Delete_Sel{true}},
        {"Shift+Backspace", Delete_Sel{true}},
        {"M", Marker_Here{}},
        {"N", Snap_Toggle{}},
        {"Ctrl+Z", Undo{}},
        {"Ctrl+Shift+Z", Redo{}},
        {"Ctrl+Y", Redo{}},
        {"Ctrl+X", Copy_Sel{true}},
        {"Ctrl+C", Copy_Sel{false}},
        {"Ctrl+V", Paste_Here{}},
        {"Ctrl+D", Duplicate_Sel{}},
        {"Ctrl+Shift+D", Boomerang_Sel{}},
        {"Shift+F", Freeze_Here{}},
        {"Shift+E", Save_Still{}},
        {"Shift+K", Key_Here{}},
        {"Q", Trim_To{true}},
        {"W", Trim_To{false}},
        {"Ctrl+Alt+C", Look_Copy{}},
        {"Ctrl+Alt+V", Look_Paste{}},
        {"R", Voice_Toggle{}},
        {"V", Tool_Pick{Tool::Select}},
        {"C", Tool_Pick{Tool::Knife}},
        {"Y", Tool_Pick{Tool::Slip}},
        {"F", Full_Toggle{}},
    };
    // The chain below adds at most one Escape binding. With full screen on and the knife picked,
    // the first Escape leaves full screen; once s.full is false, the next map binds Escape to
    // picking Select.
    out.insert(out.end(), std::begin(rest), std::end(rest));
    // Escape backs out of one thing at a time: full screen, then a pending pick or a running
    // follow job, then a tool.
    if (s.full)
        out.push_back({"Escape", Full_Toggle{}});
    else if (s.zoom_clip != 0 || s.follow_pick != 0 || s.follow_clip != 0)
        out.push_back({"Escape", Track_Stop{}});
    else if (s.tool != Tool::Select)
        out.push_back({"Escape", Tool_Pick{Tool::Select}});
    // F1 raises a negative help_last to 0, so it asks for the first topic then. Plus and Equal
    // send the same step, so zooming in doesn't depend on which of the two names the key press
    // arrives under.
    const Binding files[] = {
        {"Ctrl+Shift+V", Paste_Insert{}},
        {"Ctrl+A", Select_All{}},
        {"Ctrl+N", New_Project{}},
        {"Ctrl+O", Open_Ask{}},
        {"Ctrl+S", Save{}},
        {"Ctrl+Shift+S", Save_As{}},
        {"Ctrl+I", Add_Media{}},
        {"Ctrl+E", Export_Ask{}},
        {"Ctrl+T", Add_Title{videocore::Title_Style::Plain}},
        {"Ctrl+K", Palette_Open{}},
        {"F1", Help_Open{std::max<std::int64_t>(s.help_last, 0)}},
        {"Ctrl+Q", Close_Ask{}},
        {"Plus", Zoom_Step{1}},
        {"Equal", Zoom_Step{1}},
        {"Minus", Zoom_Step{-1}},
        {"Shift+Z", Zoom_Fit{}},
    };
    out.insert(out.end(), std::begin(files), std::end(files));
    // Enter is bound only while a bin card is picked, as 0 means no card and there would be
    // nothing to add.
    if (s.bin_pick != 0) out.push_back({"Enter", Bin_Add{s.bin_pick}});
    return out;
}

}  // namespace veska_clips
