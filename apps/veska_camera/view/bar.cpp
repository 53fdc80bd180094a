// The bar under the preview: the last shot's thumbnail at the left (a click opens it, a
// right click asks for its menu), the shutter in the middle, whose face follows the
// countdown, the recording and the Photo/Video switch, and at the right the Effects, Timer
// and Settings buttons with the two popovers.
#include <format>

#include "apps/veska_camera/view/parts.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_camera::view_parts {

namespace {

using veska::Align;
using veska::Justify;
using veska::Ui;

// How the middle of the shutter looks and what it is called in one state; a radius of half the
// size makes a circle.
struct Face {
    float size, radius;
    veska::Color color;
    std::string_view label, tip;
};

// The order decides when several states hold: a countdown comes before a recording, and both
// before the mode, so during a countdown in video mode the button says "Cancel". A recording shows
// a small rounded square instead of the disc.
Face face(const State& s, const veska::Theme& th) {
    if (s.count_left > 0)
        return {54, 27, {0.25415218f, 0.25415218f, 0.25415218f, 1}, "Cancel", "Call off the countdown"};
    if (s.recording) return {26, 6, th.color.danger, "Stop", "Stop, and keep the video"};
    if (s.set.video) return {54, 27, th.color.danger, "Record", "Start recording a video"};
    return {54, 27, {1, 1, 1, 1}, "Take Photo", "Take a photo"};
}

// Draws three nested boxes, ring, black disc and face, of which only the ring takes clicks. The
// same Shutter message is sent in every state; the label and tooltip say what it will do.
void shutter(const State& s, Ui& ui) {
    // A recording stops even after its camera went away.
    const bool ready = (s.has_frame || s.recording) && !s.rec_stopping;
    Face f = face(s, ui.tree.theme);
    // Without a picture the whole shutter is dimmed and disabled, and says why.
    if (!ready) f.color[3] *= 0.3f;
    veska::Node ring = veska::column(ui,
                                     {.align = Align::Center,
                                      .justify = Justify::Center,
                                      .width = 68,
                                      .height = 68,
                                      .bg = {1, 1, 1, ready ? 0.92f : 0.35f},
                                      .radius = 34},
                                     2);
    // Dimmed, the ring takes no click but keeps its name.
    if (ready) veska::clickable(ui, ring, {.on_click = box(msg::Shutter{}), .label = f.label});
    // Set apart from `clickable`, which is skipped when not ready, so the name is there either
    // way.
    veska::set_name(ui.tree, ring, f.label);
    veska::set_disabled(ui, ring, !ready);
    // During a countdown or a recording the press acts at once, so the tooltip leaves out the
    // seconds. With the timer on and 3 seconds it reads "Take a photo, in 3 seconds (Space)", and
    // during the countdown "Call off the countdown (Space)".
    const bool busy = s.recording || s.count_left > 0;
    veska::tooltip(ui, ring,
                   !ready                 ? std::string(shutter_why(s))
                   : s.set.timer && !busy ? std::format("{}, in {} seconds (Space)", f.tip, s.set.countdown)
                                          : std::format("{} (Space)", f.tip));
    // 60 inside 68 leaves 4 of the ring showing on each side.
    veska::column(ui,
                  {.align = Align::Center,
                   .justify = Justify::Center,
                   .width = 60,
                   .height = 60,
                   .bg = {0, 0, 0, 1},
                   .radius = 30},
                  1);
    // A face of 54 leaves a black gap of 3 all round; the stop square of 26 leaves 17.
    veska::column(ui, {.align = Align::Stretch, .width = f.size, .height = f.size, .bg = f.color, .radius = f.radius},
                  1);
    // Closes the face, the disc and the ring, in that order; each box opened above needs its own
    // end.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Builds the bar from the state without changing it; clicks only send messages. Left group,
// shutter and right group are laid out in this order.
void bar(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    const auto& fx = s.set.fx;
    veska::row(ui,
               {.gap = veska::Space_Token::md,
                .padding = veska::Space_Token::lg,
                .align = Align::Center,
                .justify = Justify::Start,
                .height = bar_height},
               3);
    // Opened even without a thumbnail. It and the right group both have flex 1 and share the spare
    // width, which keeps the shutter in the middle.
    veska::row(ui, {.align = Align::Center, .flex = 1}, 1);
    // Both are needed: the path is what a click opens, and a canvas of 0 means there is no picture
    // to draw.
    if (!s.last_path.empty() && s.last_canvas != 0) {
        const float r = th.radius.lg;
        veska::Node well = veska::column(
            ui, {.align = Align::Stretch, .width = 56, .height = 56, .bg = th.color.surface_variant, .radius = r}, 1);
        const std::string_view label = s.last_is_video ? "Open the last video" : "Open the last photo";
        veska::clickable(ui, well,
                         {.on_click = box(msg::Open_Last{}), .label = label, .on_context = box(msg::Last_Menu{})});
        // The right click isn't visible in any other way, so the tooltip names it.
        veska::tooltip(ui, well, std::format("{} (right-click: Show in Files)", label));
        // Cover fills the square well and crops the longer side, so a wide shot shows no empty
        // bands.
        veska::canvas(ui, s.gpu, s.last_canvas,
                      {.width = 56, .height = 56, .radius = r, .fit = veska::Image_Fit::Cover});
        veska::end(ui);
    }
    veska::end(ui);
    shutter(s, ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = Align::Center, .justify = Justify::End, .flex = 1}, 3);
    // Only the Timer button is disabled by this; Effects and Settings stay usable during a
    // countdown or a recording.
    const bool busy = s.recording || s.count_left > 0;
    // Looks pressed while its popover is open and also while a background, light or framing is on,
    // so active effects show with the popover closed.
    veska::Node effects =
        veska::button(ui, "Effects", box(msg::Effects_Open{}),
                      {.variant = veska::Button_Variant::Secondary,
                       .icon = veska::Icon::Sparkles,
                       .icon_only = true,
                       .pressed = s.effects_open || fx.background != Background::None || fx.light || fx.framing,
                       .key = 3});
    veska::tooltip(ui, effects, "Effects: background, light, framing (Ctrl+E)");
    // Called after its button, because it is given the button's node.
    effects_popover(s, ui, effects);
    // Its pressed look follows the setting, since this button has no popover.
    veska::Node timer = veska::button(ui, "Timer", box(msg::Toggle_Timer{}),
                                      {.variant = veska::Button_Variant::Secondary,
                                       .disabled = busy,
                                       .icon = veska::Icon::Timer,
                                       .icon_only = true,
                                       .pressed = s.set.timer,
                                       .key = 1});
    // With 3 seconds and the timer on: "Timer: a 3-second countdown first (on)".
    veska::tooltip(ui, timer,
                   std::format("Timer: a {}-second countdown first{}", s.set.countdown, s.set.timer ? " (on)" : ""));
    // Pressed only while its popover is open, as there is no on or off state to show.
    veska::Node settings = veska::button(ui, "Settings", box(msg::Settings_Open{}),
                                         {.variant = veska::Button_Variant::Secondary,
                                          .icon = veska::Icon::Settings,
                                          .icon_only = true,
                                          .pressed = s.settings_open,
                                          .key = 2});
    veska::tooltip(ui, settings, "Settings (Ctrl+,)");
    settings_popover(s, ui, settings);
    // Closes the right group; the next one closes the bar's own row.
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_camera::view_parts
