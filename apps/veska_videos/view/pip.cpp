// Picture in picture: the video alone on a small rounded surface in the screen's bottom
// right corner, moved by dragging, with its way back to the window and its play button.
#include <algorithm>
#include <cmath>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_videos {

namespace {

// Sizes, moves and draws the small surface that shows the video alone. pip_view tracks the pointer
// on its root, pip_moved turns each event into a Pip_Drag message, and pip_drag applies one to the
// State. The next pip_view reads the hover flag from there to choose whether the buttons are
// drawn. pip_size gives the picture and the buttons their common measure.
constexpr float pip_radius = 12, drag_factor = 0.6f, play_side = 44;

Msg pip_moved(const veska::Ev<veska::Pointer_At>& e) {
    return msg::Pip_Drag{
        {e.value.pos.x, e.value.pos.y}, {e.value.press.x, e.value.press.y}, e.value.inside, e.value.held};
}

}  // namespace

// Fits the video's shape into 400 by 360: 1920x1080 gives 400x225, and 1080x1920 gives 202.5x360.
// The height never drops below 120, so a 4000x1000 video gets 400x120, not 400x100. An unknown
// size counts as 16:9.
std::array<float, 2> pip_size(const State& s) {
    const float a = s.video_w >= 1 && s.video_h >= 1 ? float(s.video_w) / float(s.video_h) : 16.0f / 9.0f;
    const float h = 400 / a;
    if (h > 360) return {a * 360, 360};
    return {400, std::max(h, 120.0f)};
}

void pip_drag(State& s, const msg::Pip_Drag& ev) {
    // Set before the early return, so that the pointer's leaving clears it.
    s.pip_hover = ev.inside;
    // A held drag goes on when the pointer slips off the surface.
    if (!ev.inside && !ev.held) return;
    s.controls_until = now_ms() + 2500;
    if (!ev.held) return;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const float moved = ev.pos[axis] - ev.press[axis];
        // Each held event takes a step from its distance to the press point, on top of the offset
        // left by earlier ones. A pixel either way gives 0.6, cut to 0, so small tremors don't
        // move it.
        const auto d = static_cast<std::int32_t>(std::trunc(moved * drag_factor));
        // Offsets grow away from the bottom right corner, hence the minus: 50 to the left gives d
        // = -30 and adds 30. The floor of 0 stops the surface at the corner's edges.
        s.pip_offset[axis] = std::max(s.pip_offset[axis] - d, 0);
    }
}

void pip_view(State& s, veska::Ui& ui) {
    veska::shortcut(ui, "Escape", box(msg::Pip_Set{false}));
    if (s.loaded) veska::shortcut(ui, "Space", box(msg::Toggle_Pause{}));
    const bool playing = s.player && s.loaded && !s.paused && !s.ended;
    // Sound without a picture, a pause or the end of the video doesn't keep the screen awake.
    if (playing && has_picture(s)) veska::keep_awake(ui);
    // The surface is declared at this size; the first pass may come before the compositor
    // configured it, and nothing else would build the surface again while a video is paused.
    const auto [w, h] = pip_size(s);
    constexpr veska::Color black{0, 0, 0, 1};
    const veska::Node root = veska::container(
        ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = black, .radius = pip_radius}, 1);
    // The ground is black under any app theme, so the contents get a theme made for black.
    veska::theme_area(ui, root,
                      veska::theme_on_ground(ui.tree.theme, black, {0.8879f, 0.8879f, 0.8879f, 1}, "Videos on black"));
    veska::pointer_track(ui, root, veska::handler_fn(pip_moved), veska::Buttons{veska::Mouse_Button::Left});
    veska::pointer_area(ui, root,
                        {.on_double_click = box(msg::Pip_Set{false}),
                         .cursor = s.pip_held ? veska::Cursor::Grabbing : veska::Cursor::Default});
    // Until a frame has come, the root's black shows instead.
    if (s.has_frame && s.frame_canvas != 0)
        veska::canvas(ui, s.gpu, s.frame_canvas,
                      {.width = w,
                       .height = h,
                       .radius = pip_radius,
                       .label = s.media_title,
                       .fit = veska::Image_Fit::Stretch,
                       .key = 2});
    // Drawn after the canvas in the same stack, so the buttons lie over it. They also stay without
    // hover whenever nothing is playing, so a paused video shows its way on.
    if (s.pip_hover || !s.player || !s.loaded || s.paused || s.ended) {
        veska::row(ui, {.gap = veska::Space_Token::xs, .padding = veska::Space{8.0f}}, 3);
        const veska::Node back = veska::button(ui, "Back to the Window", box(msg::Pip_Set{false}),
                                               {.variant = veska::Button_Variant::Secondary,
                                                .icon = veska::Icon::Maximize_2,
                                                .icon_only = true,
                                                .focus_on_click = false,
                                                .key = 1});
        veska::tooltip(ui, back, "Back to the window  (Esc)");
        veska::end(ui);
        // Centres the button: at 400x225 the offset is 178 and 90.5.
        veska::container(ui, {.offset = {(w - play_side) / 2, (h - play_side) / 2}}, 4);
        const bool stopped = s.paused || s.ended;
        veska::button(ui, stopped ? "Play" : "Pause", box(msg::Toggle_Pause{}),
                      {.variant = veska::Button_Variant::Secondary,
                       .icon = stopped ? veska::Icon::Play : veska::Icon::Pause,
                       .icon_only = true,
                       .focus_on_click = false,
                       .key = 1});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_videos
