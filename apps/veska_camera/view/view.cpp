// The window: the shortcuts, a black root area with a theme of its own holding the preview
// (the live picture, or the waiting or problem block, with the countdown, the recording
// pill, the Photo/Video switch and the flash over it) and the bar, then the last shot's
// menu and the toasts. The
// picture is mirrored when it is written into its canvas, never here.
#include <algorithm>
#include <array>
#include <format>

#include "apps/veska_camera/view/parts.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_camera {

namespace {

using veska::Align;
using veska::Justify;
using veska::Space_Token;
using veska::Ui;
using view_parts::box;

constexpr veska::Color white{1, 1, 1, 1};
constexpr veska::Color black{0, 0, 0, 1};

// The segmented control sends the index of the picked segment. 1 is "Video", the second entry of
// labels in mode_switch, so the two have to keep the same order.
Msg set_video(const veska::Ev<std::int64_t>& e) {
    return msg::Set_Video{e.value == 1};
}

// Declared anew in each build, so a shortcut that a state leaves out is gone with that build.
// Close and the two popovers are reachable in all states.
void shortcuts(const State& s, Ui& ui) {
    veska::shortcut(ui, "Ctrl+W", box(msg::Close{}));
    veska::shortcut(ui, "Ctrl+Q", box(msg::Close{}));
    veska::shortcut(ui, "Ctrl+,", box(msg::Settings_Open{}));
    veska::shortcut(ui, "Ctrl+E", box(msg::Effects_Open{}));
    // With a popover open, Space and Return belong to its controls.
    if (!s.settings_open && !s.effects_open) {
        veska::shortcut(ui, "Space", box(msg::Shutter{}));
        veska::shortcut(ui, "Return", box(msg::Shutter{}));
    }
    // The same rule as for the switch in picture(), less the need for a frame: the mode can't
    // change during a recording or a countdown, but it can while the camera is starting.
    if (!s.recording && s.count_left == 0) {
        veska::shortcut(ui, "Ctrl+1", box(msg::Set_Video{false}));
        veska::shortcut(ui, "Ctrl+2", box(msg::Set_Video{true}));
    }
}

// The last shot's menu, at the point of the right click on its thumbnail.
void last_menu_view(const State& s, Ui& ui) {
    // While last_menu is off, context_menu isn't called at all. A false from it returns before any
    // item and before end(), which belongs only to a menu that was opened.
    if (!s.last_menu || !veska::context_menu(ui, true, box(msg::Last_Menu_Close{}), 180, 51)) return;
    veska::menu_item(ui, "Open", box(msg::Open_Last{}), {.key = 1});
    veska::menu_item(ui, "Show in Files", box(msg::Reveal_Last{}), {.icon = veska::Icon::Folder_Open, .key = 2});
    veska::end(ui);
}

// Fills the middle with one of three things, tested in this order: the picture, the problem with
// Try Again, the waiting text. A problem is therefore not shown here while there is a picture.
void centre(const State& s, Ui& ui, float w, float h) {
    veska::column(ui, {.align = Align::Center, .justify = Justify::Center, .width = w, .height = h}, 1);
    // Both are needed: with a frame but canvas 0 there is nothing to draw, and the problem or
    // waiting branch takes over.
    if (s.has_frame && s.live_canvas != 0) {
        veska::canvas(ui, s.gpu, s.live_canvas,
                      {.width = w, .height = h, .label = "What the camera sees", .fit = veska::Image_Fit::Contain});
    } else if (!s.problem.empty()) {
        veska::column(ui, {.gap = Space_Token::md, .align = Align::Center, .max_width = 460}, 2);
        // 88 wide and high with a radius of 44 makes a circle behind the icon.
        veska::column(ui,
                      {.align = Align::Center,
                       .justify = Justify::Center,
                       .width = 88,
                       .height = 88,
                       .bg = {1, 1, 1, 0.08f},
                       .radius = 44},
                      1);
        veska::icon(ui, veska::Icon::Camera, {.size = 40, .color = ui.tree.theme.color.on_surface_muted, .key = 1});
        veska::end(ui);
        veska::text(ui, s.problem, {.role = veska::Text_Role::Body, .align = veska::Text_Align::Center, .key = 2});
        veska::Node again = veska::button(ui, "Try Again", box(msg::Retry{}),
                                          {.variant = veska::Button_Variant::Secondary,
                                           .disabled = s.recording,
                                           .icon = veska::Icon::Refresh_Cw,
                                           .key = 3});
        veska::focus_when_none(ui, again);
        veska::end(ui);
    } else {
        veska::text(ui, s.finding ? "Looking for the camera\u2026" : "Starting the camera\u2026",
                    {.role = veska::Text_Role::Body, .muted = true, .key = 5});
    }
    veska::end(ui);
}

// Called only with count_left above 0. The outer column spans the whole picture to centre the
// disc, whose radius of 90 is half of its 180.
void countdown(const State& s, Ui& ui, float w, float h) {
    veska::column(ui, {.align = Align::Center, .justify = Justify::Center, .width = w, .height = h}, 2);
    veska::column(ui,
                  {.align = Align::Center,
                   .justify = Justify::Center,
                   .width = 180,
                   .height = 180,
                   .bg = {0, 0, 0, 0.35f},
                   .radius = 90},
                  1);
    // Tabular figures are equally wide, so the number keeps its place as it counts down.
    veska::text(ui, std::format("{}", s.count_left),
                {.role = veska::Text_Role::Display, .size = 110, .color = white, .tabular = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

void rec_strip(const State& s, Ui& ui, float w) {
    veska::row(ui, {.padding = Space_Token::md, .align = Align::Start, .justify = Justify::Center, .width = w}, 3);
    veska::row(ui,
               {.gap = Space_Token::sm,
                .padding = Space_Token::sm,
                .align = Align::Center,
                .bg = {0, 0, 0, 0.6f},
                .radius = 999},
               1);
    veska::column(ui, {.width = 10, .height = 10, .bg = ui.tree.theme.color.danger, .radius = 5}, 1);
    veska::end(ui);
    // The clock is spelled by rec_clock, 75 seconds as "1:15". The literal is wrapped because both
    // branches must give the same type.
    veska::text(ui, s.rec_stopping ? std::string("Saving\u2026") : rec_clock(s.rec_seconds),
                {.role = veska::Text_Role::Label, .color = white, .tabular = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// The column is as high as the picture and justified to its end, which puts the switch at the
// lower edge.
void mode_switch(const State& s, Ui& ui, float w, float h) {
    veska::column(
        ui, {.padding = Space_Token::md, .align = Align::Center, .justify = Justify::End, .width = w, .height = h}, 5);
    veska::row(ui, {.padding = 4.0f, .align = Align::Start, .bg = {0, 0, 0, 0.55f}, .radius = 999}, 1);
    const std::array<std::string_view, 2> labels{"Photo", "Video"};
    veska::segmented(ui, s.set.video ? 1 : 0, labels, veska::handler_fn(set_video),
                     {.label = "Photo or video", .key = 1});
    veska::end(ui);
    veska::end(ui);
}

// The children share one stack, so their order is the drawing order: picture first, then
// countdown, pill or switch, and the flash last, to cover them all. Each layer has its own number
// from 1 to 5, whichever of them are present.
void picture(const State& s, Ui& ui, float w, float h) {
    veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h}, 2);
    centre(s, ui, w, h);
    // Stands apart from the choice below, so a countdown would also be drawn over a recording. The
    // mode switch needs a frame and neither of the two.
    if (s.count_left > 0) countdown(s, ui, w, h);
    if (s.recording)
        rec_strip(s, ui, w);
    else if (s.has_frame && s.count_left == 0)
        mode_switch(s, ui, w, h);
    if (s.flash_on) {
        veska::column(ui, {.align = Align::Stretch, .width = w, .height = h, .bg = white}, 4);
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// Builds the whole window from the state in one pass, between the caller's build_begin and
// build_finish. Sizes come from the tree's viewport, which the caller sets beforehand.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // The theme is compared by name, so this work is skipped in builds where the name is
    // unchanged; other colours under the same name wouldn't be picked up. theme_finish works on a
    // copy and leaves s.theme as it is.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    shortcuts(s, ui);
    const float w = std::max(ui.tree.viewport.x, 1.0f);
    const float h = std::max(ui.tree.viewport.y, 1.0f);
    // What the bar leaves of the height, but at least 1: in a window 90 high the preview is 1
    // high.
    const float ph = std::max(h - view_parts::bar_height, 1.0f);
    veska::Node root = veska::column(ui, {.align = Align::Stretch, .width = w, .height = h, .bg = black}, 1);
    // Set on the root before its children are declared, so the picture and the bar are built
    // inside the area on black.
    veska::theme_area(ui, root, veska::theme_on_ground(ui.tree.theme, black, white, "Camera on black"));
    picture(s, ui, w, ph);
    view_parts::bar(s, ui);
    veska::end(ui);
    // Comes after the root's end(), as the toasts do, so neither is a child of the black area or
    // takes its theme.
    last_menu_view(s, ui);
    // The key is built from the toast's id, not its place in the list, so a toast keeps its key
    // when an earlier one goes. After 5000 ms, Toast_Done carries the same id back.
    for (const Toast& t : s.toasts)
        veska::toast(ui, t.text, box(msg::Toast_Done{t.id}),
                     {.duration_ms = 5000, .tone = t.tone, .key = 0x7057'0000'0000ull + std::uint64_t(t.id)});
}

}  // namespace veska_camera
