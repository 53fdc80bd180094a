// The full-screen viewer: the picture alone on black, and a control bar that hides with
// the pointer while the video plays and the pointer rests.
#include <algorithm>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Ui;

// The samples themselves are dropped: the message says no more than that the pointer moved.
Msg moved_msg(const veska::Ev<veska::Pointer_Samples>&) {
    return msg::Full_Moved{};
}
// The value is a fraction of the project's length, since the slider runs from 0 to 1; it is not a
// time.
Msg seek_msg(const veska::Ev<float>& e) {
    return msg::Full_Seek{e.value};
}

}  // namespace

// While nothing plays the controls stay up. During play they last until `full_controls_ns` have
// passed since `full_moved`, so `now_ns` must come from the same clock as that stamp.
bool full_controls_shown(const State& s, std::int64_t now_ns) {
    return !s.playing || now_ns - s.full_moved < full_controls_ns;
}

void full_view(State& s, Ui& ui) {
    const float w = ui.tree.viewport.x, h = ui.tree.viewport.y;
    // Worked out once for the whole build, so the pointer and the bar appear and vanish together.
    const bool shown = full_controls_shown(s, mono_ns());
    veska::Node root =
        veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = veska::rgb(0x000000)}, 0x6000);
    veska::set_name(ui.tree, root, "Full screen");
    veska::pointer_samples(ui, root, veska::handler_fn<Msg>(moved_msg), true);
    // The picture's place; the preview's canvas is drawn here once there is one.
    veska::Node picture = veska::container(ui, {.width = w, .height = h}, 1);
    // A single click is given a message that does nothing, and the double click on the same area
    // leaves full screen.
    veska::clickable(ui, picture,
                     {.on_click = box(msg::Nothing{}),
                      .label = "Double-click to leave full screen",
                      .on_double_click = box(msg::Full_Toggle{})});
    veska::pointer_area(ui, picture, {.cursor = shown ? veska::Cursor::Default : veska::Cursor::Hidden});
    veska::end(ui);
    if (shown) {
        const veska::Color white = veska::rgb(0xffffff);
        // Leaves 16 at each side until the bar reaches 820: a window 800 wide gives 768 at offset
        // 16, one 1920 wide gives 820 at offset 550.
        const float bw = std::min(w - 32, 820.f);
        const double fps = std::max(s.project.fps, 1.0);
        // At least 1, because the slider divides by it and an empty project has length 0. The
        // clock at the bar's end reads the project's length again, so it doesn't show this floor.
        const Time length = std::max<Time>(project_length(s.project), 1);
        veska::Node bar = veska::row(ui,
                                     {.gap = veska::Space{10},
                                      .padding = veska::Space{10},
                                      .align = veska::Align::Center,
                                      .width = bw,
                                      .height = 52,
                                      .bg = {0.008f, 0.009f, 0.0116f, 0.86f},
                                      .radius = 12,
                                      .offset = {(w - bw) / 2, h - 52 - 24}},
                                     2);
        veska::set_name(ui.tree, bar, "Full-screen controls");
        // Playing at another rate than 1 still offers Play. Both faces of the button send the same
        // `Play_Toggle`, so its handler decides what a press does.
        const bool pausing = s.playing && s.rate == 1;
        veska::Node play = veska::button(ui, pausing ? "Pause" : "Play", box(msg::Play_Toggle{}),
                                         {.variant = veska::Button_Variant::Ghost,
                                          .icon = pausing ? veska::Icon::Pause : veska::Icon::Play,
                                          .icon_only = true,
                                          .key = 1});
        veska::tooltip(ui, play, pausing ? "Pause (Space)" : "Play (Space)");
        veska::text(ui, clock(s.playhead, false, fps), {.color = white, .nowrap = true, .tabular = true, .key = 2});
        // Playhead over length, divided as doubles before narrowing: 3 s into 12 s gives 0.25. The
        // clamp keeps the knob on the bar when the playhead lies outside the project.
        veska::slider(ui, float(std::clamp(double(s.playhead) / double(length), 0.0, 1.0)), 0, 1,
                      veska::handler_fn<Msg>(seek_msg), {.flex = 1, .label = "Where it's got to", .key = 3});
        veska::text(ui, clock(project_length(s.project), false, fps),
                    {.color = white, .nowrap = true, .tabular = true, .key = 4});
        veska::Node leave = veska::button(ui, "Leave full screen", box(msg::Full_Toggle{}),
                                          {.variant = veska::Button_Variant::Ghost,
                                           .icon = veska::Icon::Minimize,
                                           .icon_only = true,
                                           .key = 5});
        veska::tooltip(ui, leave, "Leave full screen (Esc)");
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_clips
