// The main window: a black stack holding the video area (the error, the video or the sound
// file's title, or the empty state), the full-screen title and the notice over it, then
// the toasts. The view changes nothing in the state but the pointer to the pass.
#include <algorithm>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/canvas.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_videos {

namespace {

using veska::Align;
using veska::Justify;
using veska::Space_Token;
using veska::Ui;

constexpr veska::Color black{0, 0, 0, 1};
constexpr veska::Color ink{0.8879f, 0.8879f, 0.8879f, 1};
constexpr veska::Color big_icon{0.2542f, 0.2542f, 0.2542f, 1};
constexpr std::uint64_t toast_key_base = 0x71DE'0000'0000ull;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

Msg pointer_moved(const veska::Ev<veska::Pointer_At>& e) {
    return msg::Pointer_Moved{{e.value.pos.x, e.value.pos.y}};
}

std::string shown_title(const State& s) {
    if (!s.media_title.empty()) return s.media_title;
    if (!s.path.empty()) return std::string(file_name(s.path));
    return ".";
}

void open_button(Ui& ui, std::string_view label, veska::Button_Variant look, std::uint64_t key) {
    veska::button(ui, label, box(msg::Pick{}), {.variant = look, .key = key});
}

void video_area(State& s, Ui& ui, float w, float h) {
    veska::column(
        ui, {.gap = Space_Token::md, .align = Align::Center, .justify = Justify::Center, .width = w, .height = h}, 1);
    if (!s.error.empty()) {
        veska::icon(ui, veska::Icon::Video, {.size = 40, .color = big_icon, .key = 1});
        veska::text(ui, s.error,
                    {.role = veska::Text_Role::Title, .align = veska::Text_Align::Center, .max_width = 520, .key = 2});
        if (!s.path.empty())
            veska::text(
                ui, file_name(s.path),
                {.muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::Middle, .max_width = 520, .key = 3});
        open_button(ui, "Open Another Video\u2026", veska::Button_Variant::Outline, 4);
    } else if (s.player) {
        if (s.has_frame && s.frame_canvas != 0 && has_picture(s)) {
            veska::canvas(ui, s.gpu, s.frame_canvas,
                          {.width = w,
                           .height = h,
                           .label = s.media_title.empty() ? std::string_view("The video") : s.media_title,
                           .fit = veska::Image_Fit::Stretch,
                           .key = 5});
        } else if (s.loaded && !has_picture(s)) {
            veska::icon(ui, veska::Icon::Music, {.size = 48, .color = big_icon, .key = 6});
            veska::text(
                ui, shown_title(s),
                {.role = veska::Text_Role::Title, .align = veska::Text_Align::Center, .max_width = 560, .key = 7});
        }
    } else {
        veska::icon(ui, veska::Icon::Video, {.size = 48, .color = big_icon, .key = 8});
        veska::text(ui, "Videos", {.role = veska::Text_Role::Headline, .key = 9});
        veska::text(ui, "Open a video to watch it, or drop one here.", {.muted = true, .key = 10});
        open_button(ui, "Open a Video\u2026", veska::Button_Variant::Primary, 11);
    }
    veska::end(ui);
}

// A floating panel: the theme's popover glass, filled where the glass has no blur.
veska::Line_Opts panel(const Ui& ui, veska::Vec2 at, float width) {
    const veska::Theme& th = ui.tree.theme;
    const veska::Material& m = th.material[std::size_t(th.glass)].popover;
    return {.padding = Space_Token::sm,
            .align = Align::Center,
            .justify = Justify::Center,
            .width = width,
            .bg = m.blur > 0 ? veska::Color{} : th.color.surface_high,
            .radius = 10,
            .material = m,
            .offset = at};
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    const bool playing = s.player && s.loaded && !s.paused && !s.ended;
    if (playing && has_picture(s)) veska::keep_awake(ui);
    veska::shortcut(ui, "Space", box(msg::Toggle_Pause{}));
    veska::shortcut(ui, "M", box(msg::Mute_Toggle{}));
    const float w = std::max(ui.tree.viewport.x, 1.0f);
    const float h = std::max(ui.tree.viewport.y, 1.0f);
    veska::Node root = veska::container(ui, {.axis = veska::Axis::Stack, .width = w, .height = h, .bg = black}, 1);
    veska::theme_area(ui, root, veska::theme_on_ground(ui.tree.theme, black, ink, "Videos on black"));
    veska::pointer_track(ui, root, veska::handler_fn(pointer_moved));
    video_area(s, ui, w, h);
    if (controls_shown(s) && s.full && s.loaded) {
        veska::row(ui, panel(ui, {16, 16}, 0), 3);
        veska::text(ui, shown_title(s), {.nowrap = true, .ellipsis = veska::Ellipsis::End, .max_width = 620, .key = 1});
        veska::end(ui);
    }
    if (!s.notice.empty()) {
        veska::row(ui, panel(ui, {(w - 300) / 2, 24}, 300), 4);
        veska::text(ui, s.notice, {.nowrap = true, .key = 1});
        veska::end(ui);
    }
    veska::end(ui);
    for (const Toast& t : s.toasts) {
        veska::Toast_Options o{.duration_ms = 5000, .key = toast_key_base + std::uint64_t(t.id)};
        if (t.action) {
            o.action = "Start Over";
            o.on_action = box(msg::Start_Over{t.id});
        }
        veska::toast(ui, t.text, box(msg::Toast_Done{t.id}), o);
    }
}

}  // namespace veska_videos
