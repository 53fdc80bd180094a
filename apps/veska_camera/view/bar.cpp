// The bar under the preview: the last shot's thumbnail at the left, the shutter in the
// middle, whose face follows the countdown, the recording and the Photo/Video switch, and
// the Effects button with its popover at the right.
#include <format>

#include "apps/veska_camera/view/parts.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_camera::view_parts {

namespace {

using veska::Align;
using veska::Justify;
using veska::Ui;

struct Face {
    float size, radius;
    veska::Color color;
    std::string_view label, tip;
};

Face face(const State& s, const veska::Theme& th) {
    if (s.count_left > 0)
        return {54, 27, {0.25415218f, 0.25415218f, 0.25415218f, 1}, "Cancel", "Call off the countdown"};
    if (s.recording) return {26, 6, th.color.danger, "Stop", "Stop, and keep the video"};
    if (s.set.video) return {54, 27, th.color.danger, "Record", "Start recording a video"};
    return {54, 27, {1, 1, 1, 1}, "Take Photo", "Take a photo"};
}

void shutter(const State& s, Ui& ui) {
    const bool ready = s.has_frame && !s.rec_stopping;
    const Face f = face(s, ui.tree.theme);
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
    veska::set_name(ui.tree, ring, f.label);
    const bool busy = s.recording || s.count_left > 0;
    veska::tooltip(ui, ring,
                   s.set.timer && !busy ? std::format("{}, in {} seconds (Space)", f.tip, s.set.countdown)
                                        : std::format("{} (Space)", f.tip));
    veska::column(ui,
                  {.align = Align::Center,
                   .justify = Justify::Center,
                   .width = 60,
                   .height = 60,
                   .bg = {0, 0, 0, 1},
                   .radius = 30},
                  1);
    veska::column(ui, {.align = Align::Stretch, .width = f.size, .height = f.size, .bg = f.color, .radius = f.radius},
                  1);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

Msg background_chosen(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Set_Background{int(ev.value)});
}
Msg blur_moved(const veska::Ev<float>& ev) {
    return Msg(msg::Set_Blur{ev.value});
}
Msg blur_let_go(const veska::Ev<float>&) {
    return Msg(msg::Blur_Done{});
}
Msg light_switched(const veska::Ev<bool>& ev) {
    return Msg(msg::Set_Light{ev.value});
}

void effects_rows(const State& s, Ui& ui) {
    const auto& fx = s.set.fx;
    veska::text(ui, "Seen here, and in your photos and videos.", {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = Align::Center}, 2);
    veska::text(ui, "Background", {.role = veska::Text_Role::Body, .flex = 1, .key = 1});
    static constexpr std::string_view looks[] = {"None", "Blur", "Picture"};
    veska::segmented(ui, std::int64_t(fx.background), looks, veska::handler_fn(background_chosen),
                     {.label = "Background", .key = 2});
    veska::end(ui);
    if (fx.background == Background::Blur) {
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = Align::Center}, 3);
        veska::text(ui, "How much", {.role = veska::Text_Role::Body, .flex = 1, .key = 1});
        veska::slider(ui, float(fx.blur) / 100, 0.01f, 1.0f, veska::handler_fn(blur_moved),
                      {.width = 230, .label = "How much blur", .on_commit = veska::handler_fn(blur_let_go), .key = 2});
        veska::end(ui);
    }
    veska::column(ui, {.gap = veska::Space_Token::xs, .align = Align::Stretch}, 4);
    veska::toggle(ui, fx.light, "Fix the lighting", veska::handler_fn(light_switched), {.key = 1});
    veska::text(ui, "Brightens you in a dim room or in front of a bright window, and evens out the colour.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    const bool any = fx.background != Background::None || fx.light || fx.framing;
    if (!s.fx_why.empty() && any)
        veska::text(ui, s.fx_why, {.role = veska::Text_Role::Caption, .color = ui.tree.theme.color.danger, .key = 5});
}

void effects(const State& s, Ui& ui) {
    veska::Node b = veska::button(ui, "Effects", box(msg::Effects_Open{}),
                                  {.variant = veska::Button_Variant::Secondary, .key = 1});
    if (!veska::popover(ui, b, s.effects_open, box(msg::Effects_Close{}),
                        {.placement = veska::Placement::Above, .min_width = 360, .key = 61}))
        return;
    veska::text(ui, "Effects", {.role = veska::Text_Role::Title, .key = 1});
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = Align::Stretch}, 2);
    effects_rows(s, ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void bar(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::row(ui,
               {.gap = veska::Space_Token::md,
                .padding = veska::Space_Token::lg,
                .align = Align::Center,
                .height = bar_height},
               3);
    veska::row(ui, {.align = Align::Center, .flex = 1}, 1);
    if (!s.last_path.empty() && s.last_canvas != 0) {
        const float r = th.radius.lg;
        veska::column(
            ui, {.align = Align::Stretch, .width = 56, .height = 56, .bg = th.color.surface_variant, .radius = r}, 1);
        veska::canvas(ui, s.gpu, s.last_canvas,
                      {.width = 56, .height = 56, .radius = r, .fit = veska::Image_Fit::Cover});
        veska::end(ui);
    }
    veska::end(ui);
    shutter(s, ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = Align::Center, .justify = Justify::End, .flex = 1}, 3);
    effects(s, ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_camera::view_parts
