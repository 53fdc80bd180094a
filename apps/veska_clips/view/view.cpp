// The editor's windows: the menu bar, the media bin, the viewer and the inspector in the
// top row, the timeline (toolbar, track headers, board) below; the keys of every frame;
// the dialogs over them.
#include <algorithm>

#include "apps/veska_clips/view/view.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/veska_clips/view/export_view.hpp"
#include "apps/veska_clips/view/menus.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/text/font_index.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Align;
using veska::Axis;
using veska::Ui;

void main_view(State& s, Ui& ui) {
    s.the_ui = &ui;
    // The installed families, for the titles' Font select, once the text engine has them.
    if (s.fonts.empty() && ui.tree.text)
        for (std::string_view name : veska::font_index(*ui.tree.text).names) s.fonts.emplace_back(name);
    const veska::Theme& th = ui.tree.theme;
    const float w = ui.tree.viewport.x, h = ui.tree.viewport.y;
    const Regions r = regions(s, w, h);
    veska::container(ui, {.axis = Axis::Stack, .width = w, .height = h, .bg = th.color.surface}, 0);
    veska::container(ui, {.align = Align::Stretch, .width = w, .height = h}, 1);
    veska::container(ui, {.axis = Axis::Row, .align = Align::Center, .height = r.menu_bar, .bg = th.color.surface_variant},
                     2);
    menus(s, ui);
    veska::end(ui);
    veska::container(ui, {.axis = Axis::Row, .height = r.top_row}, 3);
    bin_view(s, ui, r.bin, r.top_row);
    viewer_view(s, ui, r.viewer, r.top_row);
    if (r.inspector > 0) inspector_view(s, ui, r.inspector, r.top_row);
    veska::end(ui);
    veska::container(ui, {.align = Align::Stretch, .width = w, .height = r.timeline, .bg = th.color.surface}, 0x3000);
    toolbar_view(s, ui);
    veska::container(ui, {.axis = Axis::Row, .height = r.body}, 2);
    heads_view(s, ui, r.body);
    board_view(s, ui, {r.board_w, r.board_h});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    status_strips(s, ui, w);
    notice_view(s, ui, {w, h});
    veska::end(ui);
}

// Full screen: the picture and its controls, the notice over them.
void full_main(State& s, Ui& ui) {
    const float w = ui.tree.viewport.x, h = ui.tree.viewport.y;
    veska::container(ui, {.axis = Axis::Stack, .width = w, .height = h}, 0x6100);
    full_view(s, ui);
    notice_view(s, ui, {w, h});
    veska::end(ui);
}

}  // namespace

Regions regions(const State& s, float w, float h) {
    Regions r;
    r.timeline = std::max(0.42f * h, 230.f);
    r.top_row = std::max(h - r.menu_bar - r.timeline, 120.f);
    const bool clip_picked = !s.sel.empty() && videocore::find_clip(s.project, s.sel.front());
    r.inspector = clip_picked ? 330 : 0;
    r.viewer = std::max(w - r.bin - r.inspector, 100.f);
    r.body = std::max(r.timeline - r.toolbar, 40.f);
    r.board_w = std::max(w - r.heads, 40.f);
    r.board_h = r.body;
    return r;
}

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    if (ui.surface_tag == help_tag) {
        help_view(s, ui);
        return;
    }
    for (Binding& b : key_map(s)) veska::shortcut(typed, b.keys, std::move(b.msg));
    // Full screen asked: shown once granted and while waiting for it; left by other means
    // (the compositor's own key, say), the editor comes back.
    if (s.full && s.win_full) s.full_entered = true;
    if (s.full && !s.win_full && s.full_entered) s.full = s.full_entered = false;
    if (s.full)
        full_main(s, ui);
    else
        main_view(s, ui);
    context_menu_view(s, ui);
    export_dialog(s, ui);
    report_dialog(s, ui);
    dialogs_view(s, ui);
    palette_view(s, ui);
}

}  // namespace veska_clips
